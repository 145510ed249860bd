#pragma once

// GuideGridModel: the guide grid's rules. Rows are the live channels of a list (the library's
// results, in its order); columns are time. Only what a frame shows is ever made: the view asks
// for the rows it draws (`data`) and, for each, the programmes inside the shown time window
// (`programmes(row)`), found by the guide index's binary search. The selection is one cell of a
// row: a programme, or a gap of at most half an hour where the guide has nothing.
//
// QML: GuideGridModel { services: AppServices; results: libraryViewModel.results }

#include "core/catalog_types.h"
#include "core/category_item_list.h"
#include "core/guide_index.h"
#include "ui/common/services_link.h"
#include "ui/library/library_list_models.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace lumora {

class AppServices;

class GuideGridModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumora::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(lumora::LibraryResultsModel* results READ results WRITE setResults NOTIFY resultsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Grows whenever the shown window, the guide or the clock moved: programme lists, marks and the
    // "now" line are read again.
    Q_PROPERTY(int revision READ revision NOTIFY windowChanged)
    Q_PROPERTY(double viewStart READ viewStartValue NOTIFY windowChanged)
    Q_PROPERTY(double span READ spanValue WRITE setSpanValue NOTIFY windowChanged)
    Q_PROPERTY(double now READ nowValue NOTIFY windowChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    Q_PROPERTY(double selectedStart READ selectedStartValue NOTIFY selectionChanged)
    Q_PROPERTY(double selectedStop READ selectedStopValue NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedTime READ selectedTime NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedDescription READ selectedDescription NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedChannel READ selectedChannel NOTIFY selectionChanged)
    Q_PROPERTY(QString dayText READ dayText NOTIFY windowChanged)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)

public:
    enum Role { ItemIdRole = Qt::UserRole + 1, NameRole, LogoUrlRole, NumberRole, HasGuideRole };
    enum class Action { none, play, archive, details, notice };
    Q_ENUM(Action)

    static constexpr Millis kSlot = 30 * 60 * 1000; // half an hour
    static constexpr Millis kDay = 24 * 60 * 60 * 1000;
    // How far from today the grid goes: a week back (archives keep at most that, mostly), two ahead.
    static constexpr Millis kReachBack = 7 * kDay;
    static constexpr Millis kReachAhead = 14 * kDay;

    struct Cell
    {
        Millis start = 0;
        Millis stop = 0;
        const GuideIndex::Programme* programme = nullptr; // none: a gap in the guide
    };
    struct Outcome
    {
        Action action = Action::none;
        QString itemId;
        QString url;     // archive
        QString message; // notice
    };

    explicit GuideGridModel(QObject* parent = nullptr);

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    LibraryResultsModel* results() const { return m_results; }
    void setResults(LibraryResultsModel* results);

    // The parts the services give, set directly by tests and benchmarks.
    void setItems(const ItemList& items);
    void setGuide(SourceGuide guide);
    void setClock(std::function<Millis()> clock);
    void setArchiveSource(std::optional<SourceConfig> source, std::optional<QString> serverTimezone);
    void setLanguage(const QString& language);

    int count() const { return int(m_items.size()); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int revision() const { return m_revision; }
    Millis viewStart() const { return m_viewStart; }
    double viewStartValue() const { return double(m_viewStart); }
    Millis windowSpan() const { return m_span; }
    double spanValue() const { return double(m_span); }
    void setSpan(Millis span);
    void setSpanValue(double span) { setSpan(Millis(span)); }
    Millis now() const { return m_clock(); }
    double nowValue() const { return double(now()); }

    int selectedRow() const { return m_row; }
    const Cell& selectedCell() const { return m_cell; }
    double selectedStartValue() const { return double(m_cell.start); }
    double selectedStopValue() const { return double(m_cell.stop); }
    QString selectedTitle() const;
    QString selectedTime() const;
    QString selectedDescription() const;
    QString selectedChannel() const;
    QString dayText() const;
    QVariantMap texts() const;

    // The row's cells inside the shown window, in time order (a benchmark and the view's rows).
    std::vector<Cell> cellsIn(int row, Millis from, Millis to) const;
    // The cell of the row covering `at`.
    Cell cellAt(int row, Millis at) const;

    // For the view: the programmes of the row inside the window, each {start, stop, title, past,
    // onAir}; gaps are left out.
    Q_INVOKABLE QVariantList programmes(int row) const;
    // The half-hour marks inside the window, each {at, label}.
    Q_INVOKABLE QVariantList marks() const;

    // Key moves; each returns whether the selection moved (false at an edge, where it stays).
    Q_INVOKABLE bool moveLeft();
    Q_INVOKABLE bool moveRight();
    Q_INVOKABLE bool moveUp() { return moveByRows(-1); }
    Q_INVOKABLE bool moveDown() { return moveByRows(1); }
    // A block of channels (PageUp/PageDown), stopping at the first and the last.
    Q_INVOKABLE bool moveByRows(int delta);
    Q_INVOKABLE bool moveDays(int days);
    // Back to what is on now, keeping the row.
    Q_INVOKABLE void goToNow();
    // Mouse: the cell of that row at that time.
    Q_INVOKABLE bool select(int row, double at);
    // Drag and wheel: the window moves by that much (the selection stays where it was).
    Q_INVOKABLE void pan(double by);

    // OK on the selection: play the channel (on air), play the archive (past, inside it), show the
    // details (future), or a notice saying why not.
    Outcome activate() const;
    // The same for QML: {action: "play"|"archive"|"details"|"notice"|"none", itemId, url, message}.
    Q_INVOKABLE QVariantMap activateSelection() const;

Q_SIGNALS:
    void servicesChanged();
    void resultsChanged();
    void countChanged();
    void windowChanged();
    void selectionChanged();
    void textsChanged();

private:
    void follow();
    void readResults();
    void readGuide();
    std::optional<qsizetype> channelOf(int row) const;
    Millis floorSlot(Millis at) const;
    Millis reachStart() const;
    Millis reachEnd() const;
    // Select the cell, remember `focus` as the time Up/Down keep, and bring it into view.
    void place(int row, const Cell& cell, Millis focus);
    void bumpWindow();
    QString timeText(Millis at) const;

    ServicesLink m_services;
    QPointer<LibraryResultsModel> m_results;
    QMetaObject::Connection m_guideConnection;
    ItemList m_items;
    SourceGuide m_guide;
    mutable std::vector<qint32> m_channels; // per row: its guide channel, -1 none, -2 not looked up yet
    std::function<Millis()> m_clock;
    std::optional<SourceConfig> m_source;
    std::optional<QString> m_serverTimezone;
    QString m_language = QStringLiteral("tr");
    QTimer m_minute;

    Millis m_viewStart = 0;
    Millis m_span = 2 * 60 * 60 * 1000;
    int m_revision = 0;
    int m_row = 0;
    Cell m_cell;
    Millis m_focus = 0;
};

} // namespace lumora
