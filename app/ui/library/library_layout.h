#pragma once

// Which header, rail width and grid the library screen uses for a window size and display kind.
// Pure rules (LibraryLayoutRules) plus the QML element `LibraryLayout` that re-evaluates them
// whenever an input changes.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumora {

struct LibraryGrid
{
    int columns = 1;
    double columnSpacing = 14;
    double rowSpacing = 16;
    double tileWidth = 0;
    double tileHeight = 0;
};

namespace LibraryLayoutRules {
double sideMargin(bool tv);
double usableWidth(double screenWidth, bool tv);
// Not a TV, wider than high, shortest side below 600 and at least 520 usable.
bool phoneLandscape(double screenWidth, double screenHeight, bool tv);
bool horizontalHeader(double screenWidth, double screenHeight, bool tv, bool switcher);
double railWidth(double screenWidth, double screenHeight, bool tv);
// `textSize` is the scaled 11-unit text size (11 at the default text scale).
LibraryGrid grid(double resultsWidth, double screenWidth, double screenHeight, bool tv, double textSize = 11);
} // namespace LibraryLayoutRules

class LibraryLayout : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double screenWidth READ screenWidth WRITE setScreenWidth NOTIFY changed)
    Q_PROPERTY(double screenHeight READ screenHeight WRITE setScreenHeight NOTIFY changed)
    Q_PROPERTY(bool tv READ tv WRITE setTv NOTIFY changed)
    Q_PROPERTY(bool switcher READ switcher WRITE setSwitcher NOTIFY changed)
    Q_PROPERTY(double resultsWidth READ resultsWidth WRITE setResultsWidth NOTIFY gridChanged)
    Q_PROPERTY(double textSize READ textSize WRITE setTextSize NOTIFY changed)
    Q_PROPERTY(double sideMargin READ sideMargin NOTIFY changed)
    Q_PROPERTY(bool phoneLandscape READ phoneLandscape NOTIFY changed)
    Q_PROPERTY(bool horizontalHeader READ horizontalHeader NOTIFY changed)
    Q_PROPERTY(bool wideSearchHint READ wideSearchHint NOTIFY changed)
    Q_PROPERTY(double railWidth READ railWidth NOTIFY changed)
    Q_PROPERTY(int columns READ columns NOTIFY gridChanged)
    Q_PROPERTY(double columnSpacing READ columnSpacing NOTIFY gridChanged)
    Q_PROPERTY(double rowSpacing READ rowSpacing NOTIFY gridChanged)
    Q_PROPERTY(double tileWidth READ tileWidth NOTIFY gridChanged)
    Q_PROPERTY(double tileHeight READ tileHeight NOTIFY gridChanged)

public:
    explicit LibraryLayout(QObject* parent = nullptr) : QObject(parent) {}

    double screenWidth() const { return m_screenWidth; }
    void setScreenWidth(double v) { set(m_screenWidth, v); }
    double screenHeight() const { return m_screenHeight; }
    void setScreenHeight(double v) { set(m_screenHeight, v); }
    bool tv() const { return m_tv; }
    void setTv(bool v) { set(m_tv, v); }
    bool switcher() const { return m_switcher; }
    void setSwitcher(bool v) { set(m_switcher, v); }
    double resultsWidth() const { return m_resultsWidth; }
    void setResultsWidth(double v)
    {
        if (m_resultsWidth == v)
            return;
        m_resultsWidth = v;
        Q_EMIT gridChanged();
    }
    double textSize() const { return m_textSize; }
    void setTextSize(double v) { set(m_textSize, v); }

    double sideMargin() const { return LibraryLayoutRules::sideMargin(m_tv); }
    bool phoneLandscape() const { return LibraryLayoutRules::phoneLandscape(m_screenWidth, m_screenHeight, m_tv); }
    bool horizontalHeader() const
    {
        return LibraryLayoutRules::horizontalHeader(m_screenWidth, m_screenHeight, m_tv, m_switcher);
    }
    // The long search hint belongs to the stacked header at least 560 wide.
    bool wideSearchHint() const
    {
        return !horizontalHeader() && LibraryLayoutRules::usableWidth(m_screenWidth, m_tv) >= 560;
    }
    double railWidth() const { return LibraryLayoutRules::railWidth(m_screenWidth, m_screenHeight, m_tv); }
    int columns() const { return grid().columns; }
    double columnSpacing() const { return grid().columnSpacing; }
    double rowSpacing() const { return grid().rowSpacing; }
    double tileWidth() const { return grid().tileWidth; }
    double tileHeight() const { return grid().tileHeight; }

Q_SIGNALS:
    void changed();
    // The grid alone: the results area's width feeds it, and the rail that decides that width must
    // not hear it (a shared signal made a binding loop between the two).
    void gridChanged();

private:
    LibraryGrid grid() const
    {
        return LibraryLayoutRules::grid(m_resultsWidth, m_screenWidth, m_screenHeight, m_tv, m_textSize);
    }
    template <typename T> void set(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
        Q_EMIT gridChanged();
    }

    double m_screenWidth = 0;
    double m_screenHeight = 0;
    bool m_tv = false;
    bool m_switcher = false;
    double m_resultsWidth = 0;
    double m_textSize = 11;
};

} // namespace lumora
