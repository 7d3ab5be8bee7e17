#pragma once

#include <QString>
#include <optional>

// A release channel: installations that name one ([Update] Channel= in Config.ini) fetch that
// channel's manifest beside the main one, and a signed manifest names the channel it is for.
// The name becomes part of an address and of a file name on the maker's server, so it is kept to
// characters that mean the same in both everywhere.
namespace channel {

// What a name may be, for a message that tells the user or the maker how to write one.
inline const QString NameRule =
    QStringLiteral("1 to 32 small letters a-z, digits, '-' and '_', beginning with a letter or a digit");

bool isName(const QString &name);

// The manifest's file name on the server: UpdateInfo.txt without a channel, else
// UpdateInfo.<name>.txt. Only meaningful for a name isName() accepts (or an empty one).
QString manifestFileName(const QString &name);

// The channel a manifest's file name is for: empty for UpdateInfo.txt (any letter case), the name
// for UpdateInfo.<name>.txt with a valid name, and nothing for any other file name.
std::optional<QString> channelOfFileName(const QString &fileName);

} // namespace channel
