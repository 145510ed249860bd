/*
 * Runs a libmpv core behind a Qt object. Requests go out asynchronously from the engine's owner
 * thread, each under its own id, and the calling coroutine waits in m_pending for the reply. A
 * second thread runs MpvEventPump, which drains libmpv's event queue, copies each event into Qt
 * values and posts it back, so engine state changes and signals happen on the owner's thread.
 * Start-up needs a fixed order: options, mpv_initialize, property observers, pump thread, wakeup
 * callback. dispose() undoes it by cutting the callback and joining the thread before giving up
 * the core, then fails whatever is still waiting.
 */
#include "playback/mpv_engine.h"

#include "core/log_categories.h"
#include "core/redact.h"

#include <QMetaObject>
#include <QPointer>

#include <mpv/client.h>

#include <qcoro/qcorosignal.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>

namespace lumora {

namespace {

// Given to mpv_observe_property as user data and returned with each change, where handleProperty()
// switches on them. They may equal request ids without harm, because property changes and replies
// arrive as different event types and go to different handlers.
enum Observed : quint64 {
    obsPause = 1,
    obsTimePos,
    obsDuration,
    obsVolume,
    obsSpeed,
    obsPausedForCache,
    obsCoreIdle,
    obsTrackList,
    obsSubText,
    obsEofReached,
};

// Makes a deep copy, recursing into lists and maps. The copy is needed because libmpv owns the
// node's memory and reuses it at the next mpv_wait_event, while the result travels on to another
// thread. Formats not handled here, including "no value", become null.
JsonValue fromNode(const mpv_node& node)
{
    switch (node.format) {
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG:
        return node.u.flag != 0;
    case MPV_FORMAT_INT64:
        return qint64(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        JsonArray array;
        for (int i = 0; i < node.u.list->num; ++i)
            array.push_back(fromNode(node.u.list->values[i]));
        return array;
    }
    case MPV_FORMAT_NODE_MAP: {
        JsonObject object;
        for (int i = 0; i < node.u.list->num; ++i)
            object.emplace_back(QString::fromUtf8(node.u.list->keys[i]), fromNode(node.u.list->values[i]));
        return object;
    }
    default:
        return JsonValue();
    }
}

// An mpv_node tree built from a JSON value; owns every string and list it points to.
class NodeBuilder
{
public:
    // The returned node points into this builder, so the builder must stay alive until libmpv has
    // taken the node in the submitting call. For ["stop"] the result is an array node with num 1,
    // whose only value points to the kept bytes of "stop".
    mpv_node build(const JsonValue& value)
    {
        mpv_node node{};
        switch (value.type()) {
        case JsonValue::Type::Null:
            node.format = MPV_FORMAT_NONE;
            break;
        case JsonValue::Type::Bool:
            node.format = MPV_FORMAT_FLAG;
            node.u.flag = value.toBool() ? 1 : 0;
            break;
        case JsonValue::Type::Int:
            node.format = MPV_FORMAT_INT64;
            node.u.int64 = value.toInt();
            break;
        case JsonValue::Type::Double:
            node.format = MPV_FORMAT_DOUBLE;
            node.u.double_ = value.toDouble();
            break;
        case JsonValue::Type::String:
            node.format = MPV_FORMAT_STRING;
            node.u.string = keep(value.toString());
            break;
        case JsonValue::Type::Array:
        case JsonValue::Type::Object: {
            const bool isMap = value.isObject();
            // These references are held across the recursive build() calls below, which append to
            // the same deques. A deque keeps references to its elements valid when it grows at the
            // end; a vector would not.
            auto& list = m_lists.emplace_back();
            const std::size_t n = isMap ? value.object().size() : value.array().size();
            // Sized in full before filling, so data() stays the same when it is handed to the
            // list.
            auto& values = m_values.emplace_back(n);
            auto& keys = m_keys.emplace_back(isMap ? n : 0);
            for (std::size_t i = 0; i < n; ++i) {
                if (isMap) {
                    keys[i] = keep(value.object()[i].first);
                    values[i] = build(value.object()[i].second);
                } else {
                    values[i] = build(value.array()[i]);
                }
            }
            list.num = int(n);
            list.values = values.data();
            // Only maps have keys; an array's list carries a null key pointer.
            list.keys = isMap ? keys.data() : nullptr;
            node.format = isMap ? MPV_FORMAT_NODE_MAP : MPV_FORMAT_NODE_ARRAY;
            node.u.list = &list;
            break;
        }
        }
        return node;
    }

private:
    char* keep(const QString& text) { return m_strings.emplace_back(text.toUtf8()).data(); }

    // deques: elements never move once created, so the pointers above stay valid.
    std::deque<QByteArray> m_strings;
    std::deque<mpv_node_list> m_lists;
    std::deque<std::vector<mpv_node>> m_values;
    std::deque<std::vector<char*>> m_keys;
};

MpvError disposedError()
{
    return MpvError(MPV_ERROR_UNINITIALIZED, "the engine has been disposed");
}

} // namespace

// Picks the log lines that become an engineError signal. The level must be exactly "error", and
// the prefix must be one of the listed modules. Lines from "ffmpeg" count only when their text
// starts with "tcp:", so a failed connection is reported but a decoder complaint under that prefix
// is not.
bool isEngineError(const MpvLogMessage& message)
{
    if (message.level != QLatin1String("error"))
        return false;
    static const QStringList prefixes = {QStringLiteral("file"), QStringLiteral("vd"), QStringLiteral("ad"),
                                         QStringLiteral("cplayer"), QStringLiteral("stream")};
    return prefixes.contains(message.prefix)
           || (message.prefix == QLatin1String("ffmpeg") && message.text.startsWith(QLatin1String("tcp:")));
}

// Lives on the engine's thread and is the only caller of mpv_wait_event.
class MpvEventPump : public QObject
{
public:
    MpvEventPump(mpv_handle* handle, MpvEngine* engine) : m_handle(handle), m_engine(engine) {}

    // Called on whatever thread libmpv uses for its wakeup callback, where calling back into
    // libmpv is not allowed, so it only queues a drain on the pump's own thread. The flag folds a
    // burst of wakeups into one queued call.
    void wake()
    {
        if (!m_drainQueued.exchange(true))
            QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
    }

private:
    void drain()
    {
        // Cleared before the loop, not after: a wakeup that comes while draining then queues
        // another pass. Clearing it afterwards could lose a wakeup that arrived between the last
        // empty read and the reset, leaving its event unread.
        m_drainQueued = false;
        for (;;) {
            // A timeout of 0 polls without blocking, which keeps the thread's event loop
            // responsive to quit(). The event is valid only until the next call, so handle() has
            // to copy what it needs.
            mpv_event* event = mpv_wait_event(m_handle, 0);
            if (event->event_id == MPV_EVENT_NONE)
                break;
            handle(*event);
        }
    }

    // The engine is the context object, so the function runs on its thread and Qt drops it if the
    // engine is destroyed first.
    template <typename F> void post(F&& fn)
    {
        QMetaObject::invokeMethod(m_engine, std::forward<F>(fn), Qt::QueuedConnection);
    }

    void handle(const mpv_event& event)
    {
        // Copied to a local so the lambdas can capture the engine and not the pump, which may
        // already be deleted when they run.
        MpvEngine* engine = m_engine;
        switch (event.event_id) {
        case MPV_EVENT_LOG_MESSAGE: {
            const auto* log = static_cast<const mpv_event_log_message*>(event.data);
            QString text = QString::fromUtf8(log->text);
            while (text.endsWith(u'\n'))
                text.chop(1);
            MpvLogMessage message{QString::fromUtf8(log->prefix), QString::fromUtf8(log->level), text};
            post([engine, message = std::move(message)]() mutable { engine->handleLog(std::move(message)); });
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* property = static_cast<const mpv_event_property*>(event.data);
            if (event.reply_userdata == obsTimePos) {
                // Coalesced: only the latest position travels, once per turn of the owner's loop.
                m_latestPosition = property->format == MPV_FORMAT_DOUBLE ? *static_cast<double*>(property->data) : 0.0;
                // Positions 10.00, 10.04 and 10.08 arriving before the owner's loop turns lead to
                // one call with 10.08. An unavailable position was stored as 0.
                if (!m_positionQueued.exchange(true)) {
                    post([this, engine] {
                        if (engine->isDisposed())
                            return; // the pump is gone with the engine's thread
                        // Reset before the value is read, so a position stored after the read
                        // queues a new call and the last one is never lost.
                        m_positionQueued = false;
                        engine->handleProperty(obsTimePos, m_latestPosition.load());
                    });
                }
                break;
            }
            // Stays null when libmpv sends no value because the property is unavailable at the
            // moment; handleProperty() then applies its defaults, such as 100 for volume and 1 for
            // speed.
            JsonValue value;
            if (property->format == MPV_FORMAT_NODE)
                value = fromNode(*static_cast<mpv_node*>(property->data));
            else if (property->format == MPV_FORMAT_FLAG)
                value = *static_cast<int*>(property->data) != 0;
            else if (property->format == MPV_FORMAT_DOUBLE)
                value = *static_cast<double*>(property->data);
            else if (property->format == MPV_FORMAT_STRING)
                value = QString::fromUtf8(*static_cast<char**>(property->data));
            const quint64 id = event.reply_userdata;
            post([engine, id, value = std::move(value)]() mutable { engine->handleProperty(id, std::move(value)); });
            break;
        }
        case MPV_EVENT_COMMAND_REPLY: {
            const auto* reply = static_cast<const mpv_event_command*>(event.data);
            // A failed command has no result to convert, so the error code travels with a null
            // value and awaitReply() turns it into an exception.
            JsonValue value = event.error >= 0 ? fromNode(reply->result) : JsonValue();
            const quint64 id = event.reply_userdata;
            const int error = event.error;
            post([engine, id, error, value = std::move(value)]() mutable { engine->handleReply(id, error, std::move(value)); });
            break;
        }
        case MPV_EVENT_GET_PROPERTY_REPLY: {
            const auto* property = static_cast<const mpv_event_property*>(event.data);
            JsonValue value = (event.error >= 0 && property->format == MPV_FORMAT_NODE)
                                  ? fromNode(*static_cast<mpv_node*>(property->data))
                                  : JsonValue();
            const quint64 id = event.reply_userdata;
            const int error = event.error;
            post([engine, id, error, value = std::move(value)]() mutable { engine->handleReply(id, error, std::move(value)); });
            break;
        }
        case MPV_EVENT_SET_PROPERTY_REPLY: {
            const quint64 id = event.reply_userdata;
            const int error = event.error;
            post([engine, id, error] { engine->handleReply(id, error, JsonValue()); });
            break;
        }
        // The two zeros are fillers: handleFileEvent() ignores reason and error for a start.
        case MPV_EVENT_START_FILE:
            post([engine] { engine->handleFileEvent(true, 0, 0); });
            break;
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            // Taken out as plain numbers now, since the event data is gone by the time the posted
            // call runs.
            const int reason = end->reason;
            const int error = end->error;
            post([engine, reason, error] { engine->handleFileEvent(false, reason, error); });
            break;
        }
        default:
            break;
        }
    }

    // Borrowed from the engine, which joins this object's thread before it releases the core.
    mpv_handle* m_handle;
    MpvEngine* m_engine;
    std::atomic<bool> m_drainQueued{false};
    // Set while a position call is waiting on the owner's side; the pump thread sets it and the
    // owner's thread clears it, hence the atomic.
    std::atomic<bool> m_positionQueued{false};
    std::atomic<double> m_latestPosition{0};
};

// Throws MpvError if the core can't be created or started; an unknown option alone doesn't fail
// it.
MpvEngine::MpvEngine(Options options, QObject* parent) : QObject(parent)
{
    m_handle = mpv_create();
    if (!m_handle)
        throw MpvError(MPV_ERROR_NOMEM, "libmpv could not create an engine");

    // Becomes the demuxer's protocol whitelist. Without localMedia, "file" is not on it, so a
    // network playlist can't refer to files on the device.
    const QString protocols = options.localMedia ? QStringLiteral("file,fd,pipe,data")
                                                 : QStringLiteral("tcp,tls,http,https,crypto,data");
    // "idle" keeps the core running with no file loaded, and playback starts paused with no video
    // track selected. "keep-open" holds the file at its end instead of unloading it, which is why
    // the end of playback is observed through eof-reached. The two demuxer limits are 32 MiB each
    // (33554432 = 32 * 1024 * 1024).
    std::vector<std::pair<QString, QString>> settings = {
        {"title", options.title},
        {"vid", "no"},
        {"idle", "yes"},
        {"pause", "yes"},
        {"keep-open", "yes"},
        {"audio-display", "no"},
        {"network-timeout", "5"},
        {"cache", "yes"},
        // The disk cache needs a cache folder and never shrinks during a long live session.
        {"cache-on-disk", "no"},
        // Never run an outside downloader when a stream fails.
        {"ytdl", "no"},
        {"hr-seek", "yes"},
        {"hr-seek-framedrop", "no"},
        {"subs-fallback", "yes"},
        {"subs-with-matching-audio", "yes"},
        {"osc", "no"},
        {"osd-level", "0"},
        {"demuxer-max-bytes", "33554432"},
        {"demuxer-max-back-bytes", "33554432"},
        {"demuxer-lavf-o", "seg_max_retry=5,strict=experimental,allowed_extensions=ALL,protocol_whitelist=["
                               + protocols + "]"},
        {"sub-ass", "no"},
        {"sub-visibility", "no"},
        {"secondary-sub-visibility", "no"},
        {"scale", "bilinear"},
        {"dscale", "bilinear"},
        {"dither", "no"},
        {"correct-downscaling", "no"},
        {"linear-downscaling", "no"},
        {"sigmoid-upscaling", "no"},
        {"hdr-compute-peak", "no"},
        {"user-agent", "Ovaro/0.1"},
        {"terminal", "no"},
        {"input-default-bindings", "no"},
    };
    // Appended last so that they win: options are applied in order, and an override of "cache"
    // with "no" replaces the "yes" set above.
    for (auto& o : options.overrides)
        settings.push_back(std::move(o));
    for (const auto& [name, value] : settings) {
        // An option this engine version does not know is skipped, never fatal.
        if (mpv_set_option_string(m_handle, name.toUtf8().constData(), value.toUtf8().constData()) < 0)
            m_rejectedOptions << name;
    }
    // A constructor that throws never runs the destructor, and m_core doesn't own the handle yet,
    // so it has to be destroyed by hand here.
    if (const int rc = mpv_initialize(m_handle); rc < 0) {
        mpv_terminate_destroy(m_handle);
        m_handle = nullptr;
        throw MpvError(rc, std::string("libmpv could not start: ") + mpv_error_string(rc));
    }
    // From here on m_core owns the core, and the last holder to let go destroys it. m_handle
    // remains as a plain pointer whose null value marks the engine as disposed.
    m_core = std::shared_ptr<mpv_handle>(m_handle, [](mpv_handle* handle) { mpv_terminate_destroy(handle); });
    mpv_request_log_messages(m_handle, "warn");
    // libmpv reports each observed property once at the start and then on every change, so the
    // cached fields fill themselves without a first query.
    mpv_observe_property(m_handle, obsPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(m_handle, obsTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_handle, obsDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_handle, obsVolume, "volume", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_handle, obsSpeed, "speed", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_handle, obsPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(m_handle, obsCoreIdle, "core-idle", MPV_FORMAT_FLAG);
    mpv_observe_property(m_handle, obsTrackList, "track-list", MPV_FORMAT_NODE);
    mpv_observe_property(m_handle, obsSubText, "sub-text", MPV_FORMAT_STRING);
    mpv_observe_property(m_handle, obsEofReached, "eof-reached", MPV_FORMAT_FLAG);

    m_thread.setObjectName(QStringLiteral("mpv-events"));
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread. Deletion is tied to the thread's end.
    m_pump = new MpvEventPump(m_handle, this);
    m_pump->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_pump, &QObject::deleteLater);
    m_thread.start();
    // Set only after the pump exists and has moved, since the callback may fire at once from a
    // libmpv thread.
    mpv_set_wakeup_callback(
        m_handle, [](void* pump) { static_cast<MpvEventPump*>(pump)->wake(); }, m_pump);
    m_pump->wake(); // events that arrived before the callback was set
}

MpvEngine::~MpvEngine()
{
    dispose();
}

void MpvEngine::dispose()
{
    // Makes a second call do nothing, so the destructor can follow an explicit dispose().
    if (!m_handle)
        return;
    // Detached first, so that no libmpv thread can call wake() on a pump that is about to be
    // deleted.
    mpv_set_wakeup_callback(m_handle, nullptr, nullptr);
    m_thread.quit();
    // After this nobody reads events any more. Calls already posted to the engine may still run
    // later; they find m_handle null, or no pending entry for their id, and return.
    m_thread.wait();
    m_pump = nullptr; // deleted with the thread's end
    mpv_handle* handle = std::exchange(m_handle, nullptr);
    // A video surface still holds the core: silence it now; the surface's release destroys it.
    if (m_core.use_count() > 1) {
        const char* stop[] = {"stop", nullptr};
        mpv_command_async(handle, 0, stop);
    }
    // If nothing else shares the core, this destroys it.
    m_core.reset();
    // Comes after m_handle is cleared, so any new request made in response is refused at once.
    failPending();
    Q_EMIT disposed();
}

void MpvEngine::failPending()
{
    // The entries are moved to a local map first, so the loop doesn't depend on m_pending staying
    // unchanged while results are resolved.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& [id, p] : pending)
        p.resolve(Reply{MPV_ERROR_UNINITIALIZED, JsonValue(), true});
}

// Ids only count up, so two waiting requests never share one.
quint64 MpvEngine::nextRequest()
{
    return ++m_nextRequest;
}

// Turns a submitted request into an awaitable result: it registers the id, waits until
// handleReply() or failPending() resolves it, then returns the value or throws.
QCoro::Task<JsonValue> MpvEngine::awaitReply(quint64 id, int submitResult)
{
    // A refused submission never gets a reply, so it must throw before an entry is made that
    // nothing would resolve.
    if (submitResult < 0)
        throw MpvError(submitResult, mpv_error_string(submitResult));
    SharedResult<Reply> pending;
    // Registering after the submission loses no reply, because replies come as queued calls on
    // this same thread and can't run before the coroutine suspends.
    m_pending.emplace(id, pending);
    // The resumption is queued, so the engine may have been destroyed by then: nothing after the
    // wait touches `this`, the reply says whether the engine went away.
    const Reply reply = co_await pending;
    if (reply.engineGone)
        throw disposedError();
    if (reply.error < 0)
        throw MpvError(reply.error, mpv_error_string(reply.error));
    co_return reply.value;
}

void MpvEngine::handleReply(quint64 id, int error, JsonValue value)
{
    auto it = m_pending.find(id);
    // The id is unknown once failPending() has emptied the map; the late reply is dropped.
    if (it == m_pending.end())
        return;
    auto pending = it->second;
    // Removed before resolving, so each entry is settled once.
    m_pending.erase(it);
    pending.resolve(Reply{error, std::move(value), false});
}

QCoro::Task<JsonValue> MpvEngine::command(JsonArray arguments)
{
    return commandNode(JsonValue(std::move(arguments)));
}

QCoro::Task<JsonValue> MpvEngine::commandNamed(JsonObject arguments)
{
    return commandNode(JsonValue(std::move(arguments)));
}

QCoro::Task<JsonValue> MpvEngine::commandNode(JsonValue arguments)
{
    if (!m_handle)
        throw disposedError();
    NodeBuilder builder;
    mpv_node node = builder.build(arguments);
    const quint64 id = nextRequest();
    // The command is submitted while the arguments are evaluated, so awaitReply() starts with the
    // outcome already known.
    co_return co_await awaitReply(id, mpv_command_node_async(m_handle, id, &node));
}

QCoro::Task<> MpvEngine::setProperty(QString name, JsonValue value)
{
    if (!m_handle)
        throw disposedError();
    NodeBuilder builder;
    mpv_node node = builder.build(value);
    const quint64 id = nextRequest();
    co_await awaitReply(id, mpv_set_property_async(m_handle, id, name.toUtf8().constData(), MPV_FORMAT_NODE, &node));
}

QCoro::Task<JsonValue> MpvEngine::getProperty(QString name)
{
    if (!m_handle)
        throw disposedError();
    const quint64 id = nextRequest();
    // Asking for a node lets one method serve properties of any type.
    co_return co_await awaitReply(id, mpv_get_property_async(m_handle, id, name.toUtf8().constData(), MPV_FORMAT_NODE));
}

// Replaces the current file. Completion means that libmpv accepted the command, not that the
// stream opened; that shows later through fileStarted, fileEnded and the property signals.
QCoro::Task<> MpvEngine::loadFile(QString url, std::vector<std::pair<QString, QString>> headers,
                                  std::optional<double> startSeconds)
{
    JsonArray fields;
    for (const auto& [name, value] : headers) {
        // Joined only to test both parts in one go. A line break would split one header into two,
        // and a colon in the name would shift where the value begins; in the value a colon is
        // fine, so "Accept" with "a:b" becomes "Accept: a:b".
        const QString joined = name + value;
        if (name.isEmpty() || name.contains(u':') || joined.contains(QChar(0)) || joined.contains(u'\r')
            || joined.contains(u'\n'))
            throw std::invalid_argument("request header with a forbidden character");
        fields.push_back(name + QStringLiteral(": ") + value);
    }
    // Every load sets the list, so headers of an earlier item never leak into this one.
    QPointer<MpvEngine> self = this;
    co_await setProperty(QStringLiteral("http-header-fields"), JsonValue(std::move(fields)));
    // The engine may have been disposed or deleted during the wait, so the guarded pointer is
    // tested before any member is used again.
    if (!self || self->isDisposed())
        throw disposedError();
    // "start" is passed as an option of this file alone, so it doesn't carry over to the next one.
    JsonObject perFile;
    if (startSeconds)
        perFile.emplace_back(QStringLiteral("start"), doubleTextForm(*startSeconds));
    // Named arguments make the call independent of the parameter order of loadfile.
    co_await commandNamed(JsonObject{{QStringLiteral("name"), QStringLiteral("loadfile")},
                                     {QStringLiteral("url"), url},
                                     {QStringLiteral("flags"), QStringLiteral("replace")},
                                     {QStringLiteral("options"), std::move(perFile)}});
}

QCoro::Task<> MpvEngine::stop()
{
    co_await command(JsonArray{QStringLiteral("stop")});
}

QCoro::Task<> MpvEngine::setPaused(bool paused)
{
    co_await setProperty(QStringLiteral("pause"), paused);
}

void MpvEngine::handleLog(MpvLogMessage message)
{
    if (!m_handle)
        return;
    // libmpv's own words, warnings and above (the level asked for in the constructor). Its
    // messages quote stream addresses, which carry the account's credentials.
    const QString line = message.prefix + QStringLiteral(": ") + redactText(message.text);
    // Everything above a warning is logged as critical, with its level in front to keep "error"
    // and "fatal" apart.
    if (message.level == QLatin1String("warn"))
        qCWarning(lcMpv).noquote() << line;
    else
        qCCritical(lcMpv).noquote() << message.level << line;
    Q_EMIT logMessage(message);
    if (isEngineError(message))
        Q_EMIT engineError(message.text);
}

void MpvEngine::handleFileEvent(bool start, int reason, int error)
{
    if (!m_handle)
        return;
    if (start) {
        // A new file counts as buffering from the start, before any data arrives. The state ends
        // when paused-for-cache is reported false or the core stops being idle.
        if (!m_buffering) {
            m_buffering = true;
            Q_EMIT bufferingChanged(true);
        }
        Q_EMIT fileStarted();
    } else {
        Q_EMIT fileEnded(reason, error);
    }
}

// Caches the new value and emits the matching signal. Flags emit only on a real change, while
// numbers and texts are passed on each time they arrive.
void MpvEngine::handleProperty(quint64 id, JsonValue value)
{
    if (!m_handle)
        return;
    auto setBuffering = [this](bool buffering) {
        if (m_buffering != buffering) {
            m_buffering = buffering;
            Q_EMIT bufferingChanged(buffering);
        }
    };
    switch (id) {
    case obsPause:
        // The engine exposes "playing", the inverse of libmpv's "pause".
        if (m_playing != !value.toBool()) {
            m_playing = !value.toBool();
            Q_EMIT playingChanged(m_playing);
        }
        break;
    case obsTimePos:
        m_position = value.toDouble();
        Q_EMIT positionChanged(m_position);
        break;
    case obsDuration:
        m_duration = value.toDouble();
        Q_EMIT durationChanged(m_duration);
        break;
    case obsVolume:
        // 100 stands in when no volume is available, as 1 does for the speed below.
        m_volume = value.toDouble(100);
        Q_EMIT volumeChanged(m_volume);
        break;
    case obsSpeed:
        m_speed = value.toDouble(1);
        Q_EMIT speedChanged(m_speed);
        break;
    case obsPausedForCache:
        m_pausedForCache = value.toBool();
        setBuffering(m_pausedForCache);
        break;
    case obsCoreIdle:
        // Only the false value is used. An idle core may simply be paused, so true says nothing
        // about buffering, but a running core has surely finished it.
        if (!value.toBool())
            setBuffering(false);
        break;
    case obsEofReached:
        // Falls back to false when another file is loaded or the viewer seeks away from the end,
        // so completion can be signalled again.
        if (m_completed != value.toBool()) {
            m_completed = value.toBool();
            Q_EMIT completedChanged(m_completed);
        }
        break;
    case obsSubText:
        m_subText = value.toString();
        Q_EMIT subTextChanged(m_subText);
        break;
    case obsTrackList: {
        // The list is rebuilt whole on each change and announced once complete. Track ids are
        // unique only within a type, so an audio and a subtitle track may both have id 1.
        m_tracks.clear();
        for (const JsonValue& entry : value.array()) {
            MpvTrack track;
            track.id = entry[u"id"].toInt();
            track.type = entry[u"type"].toString();
            track.title = entry[u"title"].toString();
            track.language = entry[u"lang"].toString();
            track.selected = entry[u"selected"].toBool();
            m_tracks.push_back(std::move(track));
        }
        Q_EMIT tracksChanged();
        break;
    }
    default:
        break;
    }
}

} // namespace lumora

