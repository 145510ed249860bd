/*
 * Infers a display label and country from one provider label and prints both as a JSON object.
 */
#include "cli_command.h"

#include "core/category_inference.h"
#include "core/json.h"

namespace {

// category LABEL [--country CODE]: the display label and country inferred from a provider label.
int category(const QStringList& arguments)
{
    using namespace lumora;
    // takeOption removes the option and its value from the list, so it needs a copy that can
    // change; only the label may remain.
    QStringList args = arguments;
    const std::optional<QString> country = cli::takeOption(args, QStringLiteral("--country"));
    if (args.size() != 1) {
        cli::printErr(QStringLiteral("usage: lumora-cli category LABEL [--country CODE]"));
        return 2;
    }
    const CategoryInference result = inferCategory(args.first(), country);
    JsonWriter w;
    w.beginObject();
    w.member(u"label", result.label);
    w.member(u"countryCode", result.countryCode);
    w.endObject();
    cli::printOut(w.data());
    return 0;
}

} // namespace

LUMORA_CLI_COMMAND("category", "LABEL [--country CODE]", category);
