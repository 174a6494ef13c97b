#pragma once

#include <QFile>
#include <QTemporaryDir>

// Every test program gets a single-instance folder of its own, handed on to the copies of the
// program it starts: without one they would all share the user's real one and, running side by
// side, find one another. A test that keeps copies apart names folders of its own.
class PrivateRuntime {
public:
    PrivateRuntime() {
        if (qEnvironmentVariableIsEmpty("ZARQ_RUNTIME_DIR") && m_dir.isValid())
            qputenv("ZARQ_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }

private:
    QTemporaryDir m_dir;
};
