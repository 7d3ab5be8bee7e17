// The signature check on arbitrary signature files for one manifest and one key, and the key
// reader on arbitrary text. A file the check accepts names the trusted comment it stands on,
// and the same file never also vouches for a manifest changed by one byte; any other file is
// refused with a reason. The seeds are real signatures of the manifest below made by the
// minisign tool, in its current and its legacy form.
#include "FuzzCheck.h"
#include "signature/Minisign.h"

#include <QList>

namespace {

const QByteArray Manifest =
    QByteArrayLiteral("Version=2.0\r\nFileCount=1\r\nFile1=Orvendal.exe\r\nMD5_1=0A1B\r\n");
// The public half of the key that signed the seeds; its secret half is not kept anywhere.
const QByteArray Key = QByteArrayLiteral("RWTMbQ9l0bNQf9KvzONwMPBIOF1nsy7bsgZBU01QSvM/X4MNMLhJWFV6");

// The text after "trusted comment: " on the file's third line, as the signer wrote it.
QString trustedCommentLine(const QByteArray &file) {
    const QList<QByteArray> lines = file.split('\n');
    if (lines.size() < 3)
        return {};
    QByteArray line = lines.at(2);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line.mid(int(sizeof("trusted comment: ")) - 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const minisign::PublicKey key = *minisign::parsePublicKey(Key);
    const QByteArray input = bytesOf(data, size);

    // The same bytes as a public key: whatever the reader makes of them is a whole key.
    if (const auto parsed = minisign::parsePublicKey(input)) {
        FUZZ_REQUIRE(parsed->keyId.size() == 8 && parsed->key.size() == 32, "a key read is whole",
                     QString::fromLatin1(input.toBase64()));
    }

    const minisign::Verification result = minisign::verify(Manifest, input, key);
    if (!result.valid) {
        FUZZ_REQUIRE(!result.problem.isEmpty(), "a refused signature says why",
                     QString::fromLatin1(input.toBase64()));
        return 0;
    }
    FUZZ_REQUIRE(result.trustedComment == trustedCommentLine(input),
                 "an accepted signature names the trusted comment it carries", shown(result.trustedComment));
    for (qsizetype i = 0; i < Manifest.size(); ++i) {
        QByteArray changed = Manifest;
        changed[i] = char(changed.at(i) ^ 0x01);
        FUZZ_REQUIRE(!minisign::verify(changed, input, key).valid,
                     "a signature does not vouch for a changed manifest", QString::number(i));
    }
    FUZZ_REQUIRE(!minisign::verify(Manifest + '\n', input, key).valid,
                 "a signature does not vouch for a longer manifest", QString::fromLatin1(input.toBase64()));
    return 0;
}
