/*
 * Builds and reads D-Bus messages at the byte level. methodCall lays out the body first so that
 * its length is known, then the header fields, then the fixed 16-byte header that carries both
 * lengths, all in little-endian order. parse checks the fixed header and works out the full
 * message length from the two lengths and the padding. Only then does it walk the field array with
 * a Reader bounded to that array, keeping the fields it knows. Reader keeps a reference to the
 * data and a position, and each read fails rather than pass its end.
 */
#include "netinfo/BusMessage.h"

#include <QStringList>

#include <cstring>

namespace zarq {

namespace {

// Header field codes of the protocol; the others, such as the reply serial and sender, are skipped
// when read.
enum Field : quint8 {
    kPath = 1,
    kInterface = 2,
    kMember = 3,
    kErrorName = 4,
    kDestination = 6,
    kSignature = 8
};

// Alignment counts from the start of the buffer being built. That matches the message only because
// fields and body each start at an 8-byte boundary of it.
void pad(QByteArray& out, int alignment) {
    while (out.size() % alignment != 0)
        out.append('\0');
}

void putU32(QByteArray& out, quint32 value) {
    pad(out, 4);
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF)); // little-endian
}

// The length excludes the terminating zero. For example, "ab" appended at size 2 gives two padding
// bytes, 02 00 00 00, 'a', 'b' and 0.
void putString(QByteArray& out, const QByteArray& text) {
    putU32(out, quint32(text.size()));
    out.append(text);
    out.append('\0');
}

// A signature's length is a single byte and needs no alignment.
void putSignature(QByteArray& out, const QByteArray& signature) {
    out.append(char(signature.size()));
    out.append(signature);
    out.append('\0');
}

// Each field is a struct: aligned to 8, a code byte, a one-letter type signature, then the value
// in that type.
void putField(QByteArray& out, Field code, char type, const QByteArray& value) {
    pad(out, 8);
    out.append(char(code));
    putSignature(out, QByteArray(1, type));
    if (type == 'g')
        putSignature(out, value);
    else
        putString(out, value);
}

// Reads the received header's parts; every read is checked against the end.
class Reader {
public:
    // m_data is a reference, so a Reader must not outlive the array it reads.
    Reader(const QByteArray& data, qint64 start, qint64 end, bool bigEndian)
        : m_data(data), m_end(end), m_big(bigEndian), m_pos(start) {}
    qint64 position() const { return m_pos; }
    bool align(int alignment) {
        // Rounds up: position 13 with alignment 8 becomes 16. It fails only when the padding
        // itself passes the end.
        m_pos = (m_pos + alignment - 1) / alignment * alignment;
        return m_pos <= m_end;
    }
    bool byte(quint8* out) {
        if (m_pos + 1 > m_end)
            return false;
        *out = quint8(m_data[m_pos++]);
        return true;
    }
    bool u32(quint32* out) {
        if (!align(4) || m_pos + 4 > m_end)
            return false;
        quint32 v = 0;
        for (int i = 0; i < 4; ++i) {
            const quint32 b = quint8(m_data[m_pos + i]);
            // Bytes 01 02 03 04 read as 0x01020304 in big-endian order and as 0x04030201 in
            // little-endian order.
            v |= m_big ? b << (8 * (3 - i)) : b << (8 * i);
        }
        m_pos += 4;
        *out = v;
        return true;
    }
    // A string of the given length followed by its terminating zero.
    bool text(qint64 length, QByteArray* out) {
        // The terminating zero must lie inside the end and really be zero; a negative length is
        // refused.
        if (length < 0 || m_pos + length + 1 > m_end || m_data[m_pos + length] != '\0')
            return false;
        *out = m_data.mid(m_pos, length);
        m_pos += length + 1;
        return true;
    }
    bool string(QByteArray* out) {
        quint32 length = 0;
        // The length is widened to qint64 so that adding it to the position cannot overflow.
        return u32(&length) && text(qint64(length), out);
    }
    bool signature(QByteArray* out) {
        quint8 length = 0;
        return byte(&length) && text(length, out);
    }

private:
    const QByteArray& m_data;
    qint64 m_end;
    bool m_big;
    qint64 m_pos;
};

} // namespace

QByteArray BusMessage::methodCall(quint32 serial, const QString& destination, const QString& path,
                                  const QString& interface, const QString& member,
                                  const QStringList& stringArguments) {
    QByteArray body;
    for (const QString& argument : stringArguments)
        putString(body, argument.toUtf8());
    QByteArray fields;
    putField(fields, kPath, 'o', path.toUtf8());
    putField(fields, kInterface, 's', interface.toUtf8());
    putField(fields, kMember, 's', member.toUtf8());
    putField(fields, kDestination, 's', destination.toUtf8());
    // One 's' per argument, for example "ss" for two arguments; with no arguments the field is
    // left out.
    if (!stringArguments.isEmpty())
        putField(fields, kSignature, 'g', QByteArray(stringArguments.size(), 's'));

    QByteArray out;
    // Byte order, message type, flags and protocol version fill the first four bytes, so the three
    // lengths that follow need no padding.
    out.append('l');
    out.append(char(MethodCall));
    out.append('\0');    // flags
    out.append(char(1)); // protocol version
    putU32(out, quint32(body.size()));
    putU32(out, serial);
    putU32(out, quint32(fields.size()));
    out.append(fields); // starts at offset 16, which keeps its 8-byte alignment
    pad(out, 8);
    out.append(body);
    return out;
}

BusMessage::Parse BusMessage::parse(const QByteArray& data, qint64 maxSize, BusMessage* out,
                                    qint64* size) {
    if (data.size() < 16)
        return Parse::NeedMore;
    const char order = data[0];
    // Only the two byte-order marks and protocol version 1 are accepted.
    if ((order != 'l' && order != 'B') || data[3] != 1)
        return Parse::Malformed;
    const bool big = order == 'B';
    // The three numbers sit at offsets 4 to 15 of the fixed header.
    Reader head(data, 4, 16, big);
    quint32 bodyLength = 0, serial = 0, fieldsLength = 0;
    if (!head.u32(&bodyLength) || !head.u32(&serial) || !head.u32(&fieldsLength))
        return Parse::Malformed;
    // Example: fields of 53 bytes end at 69, the body starts at 72, and the total is 72 plus the
    // body length.
    const qint64 fieldsEnd = 16 + qint64(fieldsLength);
    const qint64 bodyStart = (fieldsEnd + 7) / 8 * 8;
    const qint64 total = bodyStart + qint64(bodyLength);
    // Checked before waiting for more data, so an oversized claimed length is refused rather than
    // waited for.
    if (total > maxSize)
        return Parse::Malformed;
    if (data.size() < total)
        return Parse::NeedMore;

    BusMessage message;
    message.type = Type(quint8(data[1]));
    message.bigEndian = big;
    Reader fields(data, 16, fieldsEnd, big);
    while (fields.position() < fieldsEnd) {
        quint8 code = 0;
        QByteArray type, value;
        // Trailing padding after the last field ends the walk without error.
        if (!fields.align(8) || fields.position() >= fieldsEnd)
            break;
        if (!fields.byte(&code) || !fields.signature(&type) || type.size() != 1)
            return Parse::Malformed;
        bool ok = false;
        quint32 number = 0;
        switch (type[0]) {
        case 's':
        case 'o':
            ok = fields.string(&value);
            break;
        case 'g':
            ok = fields.signature(&value);
            break;
        case 'u':
            ok = fields.u32(&number);
            break;
        default: // no header field of the protocol has another type
            ok = false;
        }
        if (!ok)
            return Parse::Malformed;
        // For a 'u' field, value is empty and the number read is not kept.
        const QString text = QString::fromUtf8(value);
        switch (code) {
        case kPath:
            message.path = text;
            break;
        case kInterface:
            message.interface = text;
            break;
        case kMember:
            message.member = text;
            break;
        case kErrorName:
            message.errorName = text;
            break;
        case kSignature:
            message.signature = value;
            break;
        default:
            break;
        }
    }
    // The body is copied as received; its byte order is recorded in bigEndian.
    message.body = data.mid(bodyStart, bodyLength);
    *out = message;
    *size = total;
    return Parse::Complete;
}

} // namespace zarq
