#pragma once

// The rules of the settings page without any view: its sections, every choice and toggle with
// the options it offers for the current settings, the labels and the date form. The view-model
// and the tests read the same tables.

#include "core/app_settings.h"
#include "core/bilingual.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <span>

namespace lumora {

struct SettingsSectionInfo
{
    QString key;
    QString turkish;
    QString english;
    bool sourcesMode = false; // belongs to the sources page rather than the settings page
};

// Every section, in page order (the update section included; the page decides what it shows).
std::span<const SettingsSectionInfo> settingsSections();
const SettingsSectionInfo* findSettingsSection(const QString& key);

struct SettingsOption
{
    QString key;   // the text form of the value; part of the field's control key
    QString label;
    // Writes the value into a change set; empty for the language, which is not a setting.
    std::function<void(AppSettings::Changes&)> apply;
};

struct SettingsChoiceSpec
{
    QString key;
    QString section;
    QString titleTurkish, titleEnglish;
    QString hintTurkish, hintEnglish; // may be empty
    std::function<QList<SettingsOption>(const AppSettings&, const Texts&)> options;
    // The text form of the current value (the language for "app-language").
    std::function<QString(const AppSettings&, const QString& language)> current;
};

struct SettingsToggleSpec
{
    QString key;
    QString section;
    QString titleTurkish, titleEnglish;
    QString subtitleTurkish, subtitleEnglish; // may be empty
    std::function<bool(const AppSettings&)> get;
    std::function<void(AppSettings::Changes&, bool)> set;
};

inline const QString kLanguageChoiceKey = QStringLiteral("app-language");

std::span<const SettingsChoiceSpec> settingsChoices();
std::span<const SettingsToggleSpec> settingsToggles();
const SettingsChoiceSpec* findSettingsChoice(const QString& key);
const SettingsToggleSpec* findSettingsToggle(const QString& key);

// The fixed values of a list, then the current value when it is not among them.
QList<int> controlsDurationChoices(int current);
QList<double> playbackSpeedChoices(double current);
QList<int> recentLimitChoices(int current);
// Largest guide sizes offered, in MiB (the current one added when it is not among them).
QList<int> guideLimitChoices(int current);

// Shortest decimal form with at least one decimal, then "×": 0.5×, 1.0×, 1.25×.
QString playbackSpeedLabel(double speed);

// "Not updated yet" for none; otherwise local time as DD.MM.YYYY · HH:MM.
QString settingsDateText(const std::optional<QDateTime>& when, const QString& language);

} // namespace lumora
