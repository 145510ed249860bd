/*
 * Moves a one-way gate from waiting to done. Each input setter goes through setInput to begin,
 * which finishes at once or starts the frame timer; ticks or cancel then lead to finish. The
 * running timer itself is the animating state, so it has to be started or stopped before
 * stateChanged goes out.
 */
#include "ui/shell/startup_gate.h"

#include <QEasingCurve>
#include <QPointF>
#include <QElapsedTimer>

namespace lumora {

StartupGate::StartupGate(QObject* parent) : QObject(parent)
{
    m_frameTimer.setInterval(16);
    connect(&m_frameTimer, &QTimer::timeout, this, &StartupGate::tick);
    setClock({});
}

void StartupGate::setClock(Clock clock)
{
    if (!clock) {
        // Shared because std::function copies its target: all copies of the clock then count from
        // the same start.
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        clock = [elapsed] { return elapsed->elapsed(); };
    }
    m_clock = std::move(clock);
}

void StartupGate::setInput(bool& input, bool value)
{
    if (std::exchange(input, value) == value)
        return;
    Q_EMIT inputsChanged();
    begin();
}

void StartupGate::setReady(bool v) { setInput(m_ready, v); }
void StartupGate::setAnimate(bool v) { setInput(m_animate, v); }
void StartupGate::setHasCatalog(bool v) { setInput(m_hasCatalog, v); }
void StartupGate::setReducedMotion(bool v) { setInput(m_reducedMotion, v); }

void StartupGate::begin()
{
    if (!m_ready || m_done)
        return;
    // Tested before m_started, so a catalog that arrives in mid-animation cuts the animation
    // short.
    if (m_hasCatalog) {
        // The saved list is already there: show it at once.
        m_started = true;
        m_frameTimer.stop();
        finish();
        return;
    }
    if (m_started)
        return;
    m_started = true;
    if (m_animate && !m_reducedMotion) {
        m_startedAt = m_clock();
        m_progress = 0;
        m_frameTimer.start();
        Q_EMIT stateChanged();
        Q_EMIT progressChanged();
        return;
    }
    finish();
}

void StartupGate::tick()
{
    if (!m_frameTimer.isActive())
        return;
    const qint64 elapsed = m_clock() - m_startedAt;
    // Progress comes from the clock and not from counted ticks, so a late tick catches up: 550 ms
    // gives 0.5, and 1300 ms is held at 1.
    m_progress = qBound(0.0, double(elapsed) / kAnimationMs, 1.0);
    Q_EMIT progressChanged();
    if (m_progress >= 1.0) {
        m_frameTimer.stop();
        finish();
    }
}

void StartupGate::cancel()
{
    if (!m_frameTimer.isActive())
        return;
    m_frameTimer.stop();
    finish();
}

void StartupGate::finish()
{
    m_done = true;
    Q_EMIT stateChanged();
}

double StartupGate::opacityAt(double progress)
{
    // Eased out over the first 60 % of the time (the standard ease-out curve), then fully opaque.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    // Progress 0.3 is halfway along the curve; from 0.6 on the result stays 1.
    const double t = qBound(0.0, progress / 0.6, 1.0);
    return curve.valueForProgress(t);
}

double StartupGate::scaleAt(double progress)
{
    const double t = qBound(0.0, progress, 1.0);
    // Grows from 0.88 to 1: at half time the cubic curve gives 0.875, so the scale is 0.985.
    return 0.88 + 0.12 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

double StartupGate::logoOpacity() const
{
    // Before the gate starts, and without animation, the logo stands still.
    return animating() ? opacityAt(m_progress) : 1.0;
}

double StartupGate::logoScale() const
{
    return animating() ? scaleAt(m_progress) : 1.0;
}

} // namespace lumora
