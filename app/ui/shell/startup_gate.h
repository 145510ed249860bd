#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace lumora {

// Covers the application with the logo until the controller is ready; plays the 1.1 s logo
// animation only when nothing is on screen yet. Once done it never shows the logo again.
class StartupGate : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(StartupGateModel)
    Q_PROPERTY(bool ready READ ready WRITE setReady NOTIFY inputsChanged)
    Q_PROPERTY(bool animate READ animate WRITE setAnimate NOTIFY inputsChanged)
    Q_PROPERTY(bool hasCatalog READ hasCatalog WRITE setHasCatalog NOTIFY inputsChanged)
    // The platform's preference to switch animations off.
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY inputsChanged)
    Q_PROPERTY(bool started READ started NOTIFY stateChanged)
    Q_PROPERTY(bool done READ done NOTIFY stateChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double logoOpacity READ logoOpacity NOTIFY progressChanged)
    Q_PROPERTY(double logoScale READ logoScale NOTIFY progressChanged)

public:
    static constexpr int kAnimationMs = 1100;
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    explicit StartupGate(QObject* parent = nullptr);

    // Tests drive the animation with their own clock and call tick().
    void setClock(Clock clock);

    bool ready() const { return m_ready; }
    void setReady(bool v);
    bool animate() const { return m_animate; }
    void setAnimate(bool v);
    bool hasCatalog() const { return m_hasCatalog; }
    void setHasCatalog(bool v);
    bool reducedMotion() const { return m_reducedMotion; }
    void setReducedMotion(bool v);

    bool started() const { return m_started; }
    bool done() const { return m_done; }
    bool animating() const { return m_frameTimer.isActive(); }
    double progress() const { return m_progress; }
    double logoOpacity() const;
    double logoScale() const;

    // The curves, as functions of the animation's progress 0…1.
    static double opacityAt(double progress);
    static double scaleAt(double progress);

    // Advances the animation to the clock's time; called by the frame timer.
    Q_INVOKABLE void tick();
    // Ends a running animation early; the gate counts it as finished.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();
    void progressChanged();

private:
    void setInput(bool& input, bool value);
    void begin();
    void finish();

    Clock m_clock;
    QTimer m_frameTimer;
    qint64 m_startedAt = 0;
    bool m_ready = false;
    bool m_animate = true;
    bool m_hasCatalog = false;
    bool m_reducedMotion = false;
    bool m_started = false;
    bool m_done = false;
    double m_progress = 0;
};

} // namespace lumora
