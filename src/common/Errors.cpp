// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Errors.h"

#include <zip.h>

#include <cstring>

// Carries messages as QString through C++ exceptions and turns errno values and libzip codes into
// text. TacklyError keeps the QString beside what(), and ExceptionText gets it back by
// dynamic_cast.
TacklyError::TacklyError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

void raiseError(const QString& message) {
    throw TacklyError(message);
}

QString SystemErrorText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

QString ExceptionText(const std::exception& e) {
    const auto* own = dynamic_cast<const TacklyError*>(&e);
    return own ? own->message() : QString::fromUtf8(e.what());
}

QString ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied before zip_error_fini, which frees the string libzip returned.
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}
