#pragma once

// The video surface: draws an MpvEngine's picture through libmpv's render API.
//
// On the OpenGL scene graph the engine renders into the item's framebuffer object on the render
// thread; on any other scene graph (the software backend, offscreen runs) it renders with the
// software render API into an image that becomes the item's texture. The render context lives on
// the render side and is freed there; it holds the engine's core reference, so the core is
// destroyed only after its render context, whichever side goes first. libmpv's update callback
// only posts an update() to the GUI thread; nothing on the GUI thread waits for the render thread.

#include "playback/mpv_engine.h"

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

struct mpv_handle;

namespace lumora {

class PlayerRenderItem : public QQuickFramebufferObject
{
    Q_OBJECT
    QML_ELEMENT
    // An MpvEngine (a QObject so that QML can pass the view-model's engine through).
    Q_PROPERTY(QObject* engine READ engineObject WRITE setEngineObject NOTIFY engineChanged)
    // The render context exists and the engine was told to decode video for it.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // "opengl" or "software" once a render context exists, else empty.
    Q_PROPERTY(QString renderApi READ renderApi NOTIFY readyChanged)
    // Frames drawn from the engine's picture (not counting redraws without a new frame).
    Q_PROPERTY(int framesRendered READ framesRendered NOTIFY framesRenderedChanged)

public:
    explicit PlayerRenderItem(QQuickItem* parent = nullptr);
    ~PlayerRenderItem() override;

    QObject* engineObject() const;
    void setEngineObject(QObject* engine);
    MpvEngine* engine() const;
    void setEngine(MpvEngine* engine);

    bool ready() const { return m_ready; }
    QString renderApi() const { return m_renderApi; }
    int framesRendered() const { return m_framesRendered; }

    Renderer* createRenderer() const override;

    // Render side → GUI thread (queued). Public for the render-side classes only.
    struct Shared;
    void contextCreated(mpv_handle* core, const QString& api);
    void frameRendered();
    // The engine core the render side should draw (read during the scene graph's sync).
    std::shared_ptr<mpv_handle> currentCore() const;
    const std::shared_ptr<Shared>& shared() const { return m_shared; }

Q_SIGNALS:
    void engineChanged();
    void readyChanged();
    void framesRenderedChanged();
    void firstFrameRendered();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    // Runs detached; the guards stop it when the item or the engine went away meanwhile.
    static QCoro::Task<> applySurfaceOptions(QPointer<PlayerRenderItem> self, QPointer<MpvEngine> engine,
                                             mpv_handle* core, QString api);
    void setReady(bool ready, const QString& api);

    QPointer<MpvEngine> m_engine;
    std::shared_ptr<Shared> m_shared;
    bool m_ready = false;
    QString m_renderApi;
    int m_framesRendered = 0;
};

} // namespace lumora
