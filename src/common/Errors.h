// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's error type and the texts that name why something failed.

#include <QString>

#include <stdexcept>

// Every error of the program is one of these; handlers let it travel to the
// application-wide exception box.
class TacklyError : public std::runtime_error {
public:
    explicit TacklyError(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

[[noreturn]] void raiseError(const QString& message);

// The system's reason for an errno value, in the user's language.
QString SystemErrorText(int err);
// The message of any exception: our own texts whole, others as their what().
QString ExceptionText(const std::exception& e);
// libzip's reason for one of its error codes (ZIP_ER_...).
QString ZipErrorText(int code);
