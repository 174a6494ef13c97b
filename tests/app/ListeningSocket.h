#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarq::test {

// A Unix socket that listens (connects succeed through the backlog): all a display check asks
// of an X server or a Wayland compositor. A leading NUL byte in `name` puts it in the abstract
// name space.
class ListeningSocket {
public:
    explicit ListeningSocket(const QByteArray& name) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
               ::listen(m_fd, 8) == 0;
    }
    ~ListeningSocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    bool ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

} // namespace zarq::test
