/*
 * Caches one run's file checksums under a key made of the crc flag, the file size, the
 * modification time in milliseconds and the absolute path, and charges each file actually read
 * against the byte budget. clear() starts a new run by resetting both the count and the cache.
 */
#include "update/trust/LocalChecksums.h"

#include "update/trust/FileChecksum.h"

#include <QFileInfo>

namespace zarq {

void LocalChecksums::clear() {
    m_read = 0;
    m_known.clear();
}

std::optional<qint32> LocalChecksums::checksum(const QString& path, bool crc,
                                               const std::function<void()>& between) {
    const QFileInfo info(path);
    // A path that is not a regular file counts as size 0. It costs no budget, and FileChecksum
    // then returns its empty-file value for it.
    const qint64 size = info.isFile() ? info.size() : 0;
    const QString key = QStringLiteral("%1 %2 %3 ")
                            .arg(crc ? 1 : 0)
                            .arg(size)
                            .arg(info.lastModified().toMSecsSinceEpoch()) +
                        info.absoluteFilePath();
    if (const auto known = m_known.constFind(key); known != m_known.constEnd())
        return *known;
    // A cached answer costs nothing; only a new read is checked. For example, with a 1 GiB budget
    // and 900 MiB already read, a 200 MiB file gives none while a 100 MiB file is still read.
    if (m_read + size > m_budget)
        return std::nullopt;
    // The size from the file's metadata is charged before reading, whatever the read then actually
    // gets.
    m_read += size;
    const qint32 value =
        crc ? FileChecksum::CrcVariant(path, between) : FileChecksum::ByteSum(path, between);
    m_known.insert(key, value);
    return value;
}

} // namespace zarq
