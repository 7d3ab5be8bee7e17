#pragma once

#include "signature/Minisign.h"

#include <QString>

// The environment variable the secret key's password may come from.
inline constexpr char SignPasswordVariable[] = "ORVENDAL_SIGN_PASSWORD";

// The secret key of --sign: a file made by `minisign -G` (its password from
// $ORVENDAL_SIGN_PASSWORD, else asked for on the terminal without echo) or by `minisign -G -W`.
// Throws UsageError naming --sign when the key cannot be had.
minisign::SecretKey loadSigningKey(const QString &path);
