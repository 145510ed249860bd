/*
 * Keeps one fixed table of the shipped libraries and turns it into the list of maps that QML
 * reads, in table order, next to the Qt version in use.
 */
#include "ui/settings/licences_model.h"

#include <QtGlobal>

#include <array>

namespace lumora {

std::span<const ShippedLibrary> shippedLibraries()
{
    // The count is part of the type: one row too many does not compile, while a count set too high
    // leaves blank entries at the end.
    static const std::array<ShippedLibrary, 7> libraries{{
        {QStringLiteral("Qt"), QStringLiteral("LGPL-3.0-only"), QStringLiteral("https://www.qt.io")},
        {QStringLiteral("libmpv"), QStringLiteral("GPL-2.0-or-later / LGPL-2.1-or-later"),
         QStringLiteral("https://mpv.io")},
        {QStringLiteral("OpenSSL"), QStringLiteral("Apache-2.0"),
         QStringLiteral("https://www.openssl.org")},
        {QStringLiteral("zlib"), QStringLiteral("Zlib"), QStringLiteral("https://zlib.net")},
        {QStringLiteral("QCoro"), QStringLiteral("MIT"), QStringLiteral("https://github.com/qcoro/qcoro")},
        {QStringLiteral("simdjson"), QStringLiteral("Apache-2.0"), QStringLiteral("https://simdjson.org")},
        {QStringLiteral("QtKeychain"), QStringLiteral("BSD-3-Clause"), QStringLiteral("https://github.com/frankosterfeld/qtkeychain")},
    }};
    return libraries;
}

QVariantList LicencesModel::libraries() const
{
    QVariantList list;
    for (const auto& library : shippedLibraries()) {
        // "QtKeychain" gets the key "licence-qtkeychain", so two names must differ by more than
        // case to keep their keys apart.
        list.append(QVariantMap{{QStringLiteral("name"), library.name},
                                {QStringLiteral("licence"), library.licence},
                                {QStringLiteral("homepage"), library.homepage},
                                {QStringLiteral("controlKey"), QStringLiteral("licence-") + library.name.toLower()}});
    }
    return list;
}

QString LicencesModel::qtVersion() const
{
    // qVersion() names the Qt library loaded at run time, which can differ from the headers
    // compiled against.
    return QString::fromLatin1(qVersion());
}

} // namespace lumora
