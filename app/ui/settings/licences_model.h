#pragma once

// The libraries the application ships, with the licence each is used under; the about page
// lists them on its licences page.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <span>

namespace lumora {

struct ShippedLibrary
{
    QString name;
    QString licence; // SPDX-style name
    QString homepage;
};

std::span<const ShippedLibrary> shippedLibraries();

class LicencesModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // [{name, licence, homepage, controlKey}], in the order shown.
    Q_PROPERTY(QVariantList libraries READ libraries CONSTANT)
    // The Qt version the program runs with.
    Q_PROPERTY(QString qtVersion READ qtVersion CONSTANT)

public:
    explicit LicencesModel(QObject* parent = nullptr) : QObject(parent) {}
    QVariantList libraries() const;
    QString qtVersion() const;
};

} // namespace lumora
