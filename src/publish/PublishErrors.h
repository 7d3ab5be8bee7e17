#pragma once

#include "platform/Errors.h"

// Stops a publication; the message says why, for the maker.
class PublishError : public AppError {
public:
    using AppError::AppError;
};

// The release or a value cannot be published; found before anything was written.
class PublishRefused : public PublishError {
public:
    using PublishError::PublishError;
};

[[noreturn]] inline void refuse(const QString &message) {
    throw PublishRefused(message);
}
