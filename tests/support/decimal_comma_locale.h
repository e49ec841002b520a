// Switches the whole process to a locale that writes numbers with a decimal
// comma, when one is installed; the classic locale comes back afterwards.
// Switches the process locale: single-threaded test code only.
#pragma once

#include <clocale>

namespace quilvane::test {

class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                                 "nl_NL.UTF-8", "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
            if (std::setlocale(LC_ALL, name) && *std::localeconv()->decimal_point == ',') {
                active_ = true;
                return;
            }
        }
        std::setlocale(LC_ALL, "C");
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, "C"); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool Active() const { return active_; }

    // The skip reason where no such locale could be switched to.
    static constexpr const char* kMissing =
        "no locale with a decimal comma: none is installed, and the build makes de_DE.UTF-8 only "
        "where localedef and Debian's locale sources (package locales) are present";

private:
    bool active_ = false;
};

}  // namespace quilvane::test
