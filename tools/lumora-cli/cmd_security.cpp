/*
 * Gives scripts two functions of the security library: deriving a PIN verifier, printed as
 * hexadecimal, and judging a category title, printed as true or false. Each handler checks its
 * arguments before the library call. A wrong number of arguments returns 2, and a refused value
 * returns 1.
 */
#include "cli_command.h"

#include "security/pin_hasher.h"
#include "security/security_categories.h"

#include <algorithm>
#include <exception>

namespace {

using namespace lumora;

// pin-derive PIN SALT_HEX ITERATIONS: the 32-byte verifier in lower-case hex.
int pinDerive(const QStringList& args)
{
    if (args.size() != 3) {
        cli::printErr(QStringLiteral("usage: lumora-cli pin-derive PIN SALT_HEX ITERATIONS"));
        return 2;
    }
    const QString& saltHex = args[1];
    // QByteArray::fromHex skips characters that are not hexadecimal, so without this check "zz12"
    // would be taken as the salt 12.
    const bool hexOnly = std::all_of(saltHex.begin(), saltHex.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
    if (!hexOnly || saltHex.size() % 2 != 0) {
        cli::printErr(QStringLiteral("The salt must be an even number of hexadecimal digits."));
        return 1;
    }
    bool ok = false;
    // Only the number format is checked here; a std::exception from the derivation is reported
    // below.
    const qint64 iterations = args[2].toLongLong(&ok);
    if (!ok) {
        cli::printErr(QStringLiteral("The iteration count must be an integer."));
        return 1;
    }
    try {
        const QByteArray verifier = derivePinVerifier(args[0], QByteArray::fromHex(saltHex.toLatin1()), iterations);
        cli::printOut(verifier.toHex());
        return 0;
    } catch (const std::exception& e) {
        cli::printErr(QString::fromUtf8(e.what()));
        return 1;
    }
}

// is-adult TEXT: whether a category title counts as adult content.
int isAdult(const QStringList& args)
{
    if (args.size() != 1) {
        cli::printErr(QStringLiteral("usage: lumora-cli is-adult TEXT"));
        return 2;
    }
    // Both answers return 0, so a script has to read the printed text.
    cli::printOut(QByteArray(isAdultCategoryTitle(args[0]) ? "true" : "false"));
    return 0;
}

} // namespace

LUMORA_CLI_COMMAND("pin-derive", "PIN SALT_HEX ITERATIONS", pinDerive);
LUMORA_CLI_COMMAND("is-adult", "TEXT", isAdult);
