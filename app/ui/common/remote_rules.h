#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace lumora {

// The remote-control and artwork rules as QML sees them (singleton `RemoteRules`). Each call is a
// pure function of its arguments, so QML bindings re-evaluate when those change.
class RemoteRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum Alignment { Centre, KeepAtEnd, KeepAtStart };
    Q_ENUM(Alignment)

    explicit RemoteRules(QObject* parent = nullptr) : QObject(parent) {}

    // {left, top, right, bottom}
    Q_INVOKABLE QVariantMap safeInsets(bool tv, double screenWidth, double screenHeight, double left,
                                       double top, double right, double bottom) const;
    // The content position to scroll to, or undefined when the box is already visible.
    Q_INVOKABLE QVariant revealOffset(double viewX, double viewY, double viewWidth, double viewHeight,
                                      double boxX, double boxY, double boxWidth, double boxHeight,
                                      double contentWidth, double contentHeight, Alignment alignment) const;
    // The address to load, or empty when it must not be requested.
    Q_INVOKABLE QString artworkSource(const QString& address) const;
    // Widths ≤ 0 are unknown.
    Q_INVOKABLE int artworkDecodeWidth(double layoutWidth, double givenWidth, double devicePixelRatio,
                                       bool logo) const;
    Q_INVOKABLE int gateLogoDecodeWidth(double devicePixelRatio) const;
    Q_INVOKABLE QString logoFallbackLetter(const QString& name) const;
    // "series" or "film"; `kind` is the item kind's name ("live", "movie", "series", "episode").
    Q_INVOKABLE QString posterFallbackSymbol(const QString& kind) const;
    Q_INVOKABLE bool isActivationKey(int key) const;
};

} // namespace lumora
