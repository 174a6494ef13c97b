// The settings file reader. Whatever it accepts, leaving out the lines it cannot read, must be
// written back in a form it reads again, whole, as the same document: a settings file the
// program saved and cannot load again is lost data.
#include "FuzzTarget.h"
#include "platform/RegistryDocument.h"

#include <QList>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = zarq::fuzz::bytesOf(data, size);
    // Read as the program reads its settings: lines that cannot be read are left out, and what
    // is written afterwards must hold none of them.
    std::optional<zarq::RegistryParseError> error;
    QList<zarq::RegistryParseError> skipped;
    const zarq::RegistryDocument doc = zarq::RegistryDocument::parse(input, &error, &skipped);
    if (error)
        return 0;
    std::optional<zarq::RegistryParseError> strict;
    const zarq::RegistryDocument whole = zarq::RegistryDocument::parse(input, &strict);
    if (!strict != skipped.isEmpty())
        zarq::fuzz::fail("the strict and the lenient reading disagree on whether a line is bad");
    if (!strict && whole.serialize() != doc.serialize())
        zarq::fuzz::fail("a sound file reads differently when bad lines would be left out");
    const QByteArray written = doc.serialize();
    std::optional<zarq::RegistryParseError> again;
    const zarq::RegistryDocument reread = zarq::RegistryDocument::parse(written, &again);
    if (again)
        zarq::fuzz::fail("a saved document cannot be read again");
    if (reread.serialize() != written)
        zarq::fuzz::fail("a saved document reads back differently");
    return 0;
}
