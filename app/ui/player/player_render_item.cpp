/*
 * Draws the picture of a libmpv core into a Qt Quick item, either into an OpenGL framebuffer
 * object or, on other scene graphs, on the CPU into an image. During the scene graph's sync the
 * render side picks up the item's current core, then swaps its render context to match. News
 * travels back as queued calls through a shared block that both sides hold, so neither needs the
 * other to be alive. Once a context exists, the item sets the engine's output options one after
 * another and only then reports itself ready.
 */
#include "ui/player/player_render_item.h"

#include "playback/mpv_engine.h"

#include <QCoreApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGSimpleTextureNode>

#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <atomic>

namespace lumora {

// Held by shared_ptr from the item and from the render-side objects. A call posted after the item
// is gone finds a null QPointer here, not a dangling pointer.
struct PlayerRenderItem::Shared
{
    QPointer<PlayerRenderItem> item; // read on the GUI thread only
    std::atomic<bool> updateQueued{false};
};

namespace {

// Runs fn on the GUI thread if the item still exists then. Callable from any thread.
template <typename F> void postToItem(const std::shared_ptr<PlayerRenderItem::Shared>& shared, F fn)
{
    // The call is bound to the application object because the item may already be gone. The item
    // is looked up inside the queued call, on the thread where it is destroyed, so it cannot
    // vanish between the check and fn. The captured shared_ptr keeps the block alive until then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shared, fn = std::move(fn)] {
            if (PlayerRenderItem* item = shared->item.data())
                fn(item);
        },
        Qt::QueuedConnection);
}

void* glProcAddress(void*, const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    // Lookup needs a current OpenGL context; without one, libmpv gets null for the function.
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

// One libmpv render context with the core reference that keeps its engine alive. Created and
// destroyed on the render thread (for OpenGL with the scene graph's context current).
class RenderContext
{
public:
    static std::unique_ptr<RenderContext> create(std::shared_ptr<mpv_handle> core,
                                                 std::shared_ptr<PlayerRenderItem::Shared> shared, bool openGl)
    {
        // The owner exists before libmpv is asked for anything, so a failed create just runs the
        // destructor, which skips the null m_context and drops the core reference.
        auto context = std::unique_ptr<RenderContext>(new RenderContext(std::move(core), std::move(shared)));
        mpv_opengl_init_params glInit{&glProcAddress, nullptr};
        // For software the second entry has the INVALID type, which ends the list there, so glInit
        // is not read.
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE,
             const_cast<char*>(openGl ? MPV_RENDER_API_TYPE_OPENGL : MPV_RENDER_API_TYPE_SW)},
            {openGl ? MPV_RENDER_PARAM_OPENGL_INIT_PARAMS : MPV_RENDER_PARAM_INVALID, &glInit},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_create(&context->m_context, context->m_core.get(), params) < 0)
            return nullptr;
        // The callback gets the object's heap address, which stays the same when the unique_ptr is
        // moved to the caller.
        mpv_render_context_set_update_callback(context->m_context, &RenderContext::onUpdate, context.get());
        return context;
    }

    ~RenderContext()
    {
        if (m_context) {
            // libmpv holds a raw pointer to this object, so the callback is removed before
            // anything is torn down.
            mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
            mpv_render_context_free(m_context);
        }
        // Only now may the core go (the engine may have been disposed meanwhile).
        m_core.reset();
    }

    const std::shared_ptr<mpv_handle>& core() const { return m_core; }

    // Renders the current picture; reports a new engine frame to the item.
    void render(mpv_render_param* params)
    {
        // A redraw without a new frame, for example after a resize, still draws the picture but is
        // not counted.
        const bool newFrame = (mpv_render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME) != 0;
        mpv_render_context_render(m_context, params);
        if (newFrame)
            postToItem(m_shared, [](PlayerRenderItem* item) { item->frameRendered(); });
    }

private:
    RenderContext(std::shared_ptr<mpv_handle> core, std::shared_ptr<PlayerRenderItem::Shared> shared)
        : m_core(std::move(core)), m_shared(std::move(shared))
    {
    }

    // Any libmpv thread: only ask the GUI thread for a repaint, once until it ran.
    static void onUpdate(void* self)
    {
        auto& shared = static_cast<RenderContext*>(self)->m_shared;
        // exchange() returns the earlier value, so of several threads just one posts: three
        // updates before the GUI thread gets to run give one repaint.
        if (shared->updateQueued.exchange(true))
            return;
        postToItem(shared, [](PlayerRenderItem* item) {
            // Cleared before the repaint is requested, so an update that arrives from here on
            // posts again.
            item->shared()->updateQueued = false;
            item->update();
        });
    }

    std::shared_ptr<mpv_handle> m_core;
    std::shared_ptr<PlayerRenderItem::Shared> m_shared;
    mpv_render_context* m_context = nullptr;
};

// Swaps the render context when the item's engine changed; creates one for a new engine.
void follow(std::unique_ptr<RenderContext>& context, const std::shared_ptr<mpv_handle>& core,
            const std::shared_ptr<PlayerRenderItem::Shared>& shared, bool openGl)
{
    // The old context is freed before a new one is made. A null core only frees it, which is how a
    // disposed engine's core is let go.
    if (context && context->core() != core)
        context.reset();
    // After a failed create the context stays null, so the next call tries again.
    if (!context && core) {
        context = RenderContext::create(core, shared, openGl);
        if (context) {
            const QString api = openGl ? QStringLiteral("opengl") : QStringLiteral("software");
            // The core travels as a raw pointer and serves only for comparison with the item's
            // current one; the queued call does not keep the core alive.
            postToItem(shared, [id = core.get(), api](PlayerRenderItem* item) { item->contextCreated(id, api); });
        }
    }
}

// synchronize() runs while the GUI thread is blocked, so it may read the item. render() runs
// without that protection and therefore works on the copied core and the shared block alone.
class GlVideoRenderer : public QQuickFramebufferObject::Renderer
{
public:
    explicit GlVideoRenderer(std::shared_ptr<PlayerRenderItem::Shared> shared) : m_shared(std::move(shared)) {}

    void synchronize(QQuickFramebufferObject* item) override
    {
        m_core = static_cast<PlayerRenderItem*>(item)->currentCore();
    }

    void render() override
    {
        follow(m_context, m_core, m_shared, true);
        QOpenGLFramebufferObject* fbo = framebufferObject();
        // With no engine, or after a failed create, the framebuffer is cleared to opaque black so
        // that no stale content shows.
        if (!m_context) {
            QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        mpv_opengl_fbo target{int(fbo->handle()), fbo->width(), fbo->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &target},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        m_context->render(params);
    }

private:
    std::shared_ptr<PlayerRenderItem::Shared> m_shared;
    // Also a reference that keeps the core alive; the next sync replaces it, and the render after
    // that frees the context of the old core.
    std::shared_ptr<mpv_handle> m_core;
    std::unique_ptr<RenderContext> m_context; // destroyed with the renderer, on the render thread
};

// The software path: the engine draws into an image that becomes this node's texture.
class SoftwareVideoNode : public QSGSimpleTextureNode
{
public:
    // Each update sets a new texture; ownership makes the node delete the previous one.
    SoftwareVideoNode() { setOwnsTexture(true); }

    void update(QQuickWindow* window, const QRectF& rect, qreal dpr, const std::shared_ptr<mpv_handle>& core,
                const std::shared_ptr<PlayerRenderItem::Shared>& shared)
    {
        follow(m_context, core, shared, false);
        // Large pictures are slow on the CPU; a 4K surface is the most this path draws.
        const int width = qBound(1, int(rect.width() * dpr), 3840);
        const int height = qBound(1, int(rect.height() * dpr), 2160);
        if (!m_context) {
            // One black pixel fills the item while there is no context. Engine images are at least
            // 16 pixels wide, so the size alone tells the two apart.
            if (m_image.isNull() || m_image.size() != QSize(1, 1)) {
                m_image = QImage(1, 1, QImage::Format_RGBX8888);
                m_image.fill(Qt::black);
            }
        } else {
            // Rows 64-byte aligned for libmpv's fast path: 16 pixels of 4 bytes.
            const int alignedWidth = (width + 15) / 16 * 16;
            if (m_image.width() != alignedWidth || m_image.height() != height) {
                m_image = QImage(alignedWidth, height, QImage::Format_RGBX8888);
                m_image.fill(Qt::black);
            }
            // For a width of 1366 the image is 1376 pixels wide with rows of 5504 bytes. libmpv
            // draws the first 1366 columns, and the source rect below leaves out the other 10.
            int size[2] = {width, height};
            size_t stride = size_t(m_image.bytesPerLine());
            // libmpv reads these values through untyped pointers, so the size must be two ints and
            // the stride a size_t. bits() detaches the image first if its pixels are still shared
            // elsewhere.
            mpv_render_param params[] = {
                {MPV_RENDER_PARAM_SW_SIZE, size},
                {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                {MPV_RENDER_PARAM_SW_POINTER, m_image.bits()},
                {MPV_RENDER_PARAM_INVALID, nullptr},
            };
            m_context->render(params);
        }
        setTexture(window->createTextureFromImage(m_image));
        setSourceRect(m_context ? QRectF(0, 0, width, height) : QRectF(0, 0, 1, 1));
        setRect(rect);
        setFiltering(QSGTexture::Linear);
    }

private:
    std::unique_ptr<RenderContext> m_context; // freed with the node, on the render thread
    QImage m_image;
};

} // namespace

PlayerRenderItem::PlayerRenderItem(QQuickItem* parent)
    : QQuickFramebufferObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->item = this;
    setTextureFollowsItemSize(true);
}

PlayerRenderItem::~PlayerRenderItem() = default;

QObject* PlayerRenderItem::engineObject() const
{
    return m_engine.data();
}

MpvEngine* PlayerRenderItem::engine() const
{
    return m_engine.data();
}

void PlayerRenderItem::setEngineObject(QObject* engine)
{
    // The cast gives null for a null or foreign object, which leaves the item without an engine.
    setEngine(qobject_cast<MpvEngine*>(engine));
}

void PlayerRenderItem::setEngine(MpvEngine* engine)
{
    if (m_engine == engine)
        return;
    // Otherwise a late signal from the old engine would reset the ready state of the new one.
    if (m_engine)
        disconnect(m_engine, nullptr, this, nullptr);
    m_engine = engine;
    if (engine) {
        // The render side lets go of the core at its next sync.
        const auto release = [this] {
            setReady(false, QString());
            update();
        };
        connect(engine, &MpvEngine::disposed, this, release);
        connect(engine, &QObject::destroyed, this, release);
    }
    // Reset before engineChanged, so its listeners do not see the new engine with the old ready
    // state.
    setReady(false, QString());
    Q_EMIT engineChanged();
    update();
}

std::shared_ptr<mpv_handle> PlayerRenderItem::currentCore() const
{
    return m_engine && !m_engine->isDisposed() ? m_engine->renderHandle() : nullptr;
}

QQuickFramebufferObject::Renderer* PlayerRenderItem::createRenderer() const
{
    // The renderer gets the shared block rather than the item, since it may outlive the item.
    return new GlVideoRenderer(m_shared);
}

QSGNode* PlayerRenderItem::updatePaintNode(QSGNode* node, UpdatePaintNodeData* data)
{
    QQuickWindow* view = window();
    if (view && view->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL)
        return QQuickFramebufferObject::updatePaintNode(node, data);
    if (!view || width() <= 0 || height() <= 0) {
        // Deleting the node also frees its render context; a later paint with a real size builds
        // both again.
        delete node;
        return nullptr;
    }
    // The cast relies on a window keeping its graphics API: a node that arrives here was made by
    // this branch.
    auto* video = static_cast<SoftwareVideoNode*>(node);
    if (!video)
        video = new SoftwareVideoNode;
    video->update(view, boundingRect(), view->effectiveDevicePixelRatio(), currentCore(), m_shared);
    return video;
}

void PlayerRenderItem::contextCreated(mpv_handle* core, const QString& api)
{
    if (core != currentCore().get())
        return; // the engine changed meanwhile
    applySurfaceOptions(this, m_engine.data(), core, api);
}

// A static coroutine with by-value parameters, so its copies survive each suspension even if the
// item does not.
QCoro::Task<> PlayerRenderItem::applySurfaceOptions(QPointer<PlayerRenderItem> self, QPointer<MpvEngine> engine,
                                                    mpv_handle* core, QString api)
{
    // Hardware decoding only where frames can stay on the GPU.
    const std::pair<const char*, QString> options[] = {
        {"vo", QStringLiteral("libmpv")},
        {"hwdec", api == QLatin1String("opengl") ? QStringLiteral("auto-safe") : QStringLiteral("no")},
        {"vid", QStringLiteral("auto")},
    };
    for (const auto& [name, value] : options) {
        // Checked before each option, because the engine can go away during any co_await.
        if (!engine || engine->isDisposed())
            co_return;
        try {
            co_await engine->setProperty(QString::fromLatin1(name), value);
        } catch (const std::exception&) {
            // An option this engine refuses at run time keeps its value.
        }
    }
    // The engine may have been swapped during the last wait; finishing the options of the old one
    // must not mark the item ready for the new one.
    if (self && engine && self->m_engine == engine && self->currentCore().get() == core)
        self->setReady(true, api);
}

void PlayerRenderItem::setReady(bool ready, const QString& api)
{
    // Both properties share one signal, so either change alone has to emit it.
    if (m_ready == ready && m_renderApi == api)
        return;
    m_ready = ready;
    m_renderApi = api;
    Q_EMIT readyChanged();
}

void PlayerRenderItem::frameRendered()
{
    // The count runs on across engine changes, so firstFrameRendered comes once in the item's
    // life.
    ++m_framesRendered;
    Q_EMIT framesRenderedChanged();
    if (m_framesRendered == 1)
        Q_EMIT firstFrameRendered();
}

} // namespace lumora
