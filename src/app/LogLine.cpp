#include "app/LogLine.h"

#include "platform/PrintableText.h"

namespace zarq {

void writeLogLine(FILE* out, const QString& line) {
    // One line, whatever a peer put into the text.
    const QByteArray bytes =
        (QStringLiteral("zarq: ") + PrintableText::escaped(line) + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fflush(out);
}

} // namespace zarq
