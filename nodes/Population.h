#pragma once

// Population of a node on a thread of its own: the tag handed to populate,
// and the blocking run used for new device nodes.

#include "GenericError.h"

#include <QMutex>
#include <QString>

class NodeCore;

namespace Threads {

class NodeTag {
public:
    NodeTag(NodeCore* node, bool recursive, bool fullRefresh)
        : m_node(node), m_recursive(recursive), m_fullRefresh(fullRefresh)
    {
    }
    NodeCore* node() const { return m_node; }
    bool isRecursive() const { return m_recursive; }
    bool isFullRefresh() const { return m_fullRefresh; }
    int depth = 0;
    // Non-zero once a stop was asked for; 3 is the user's cancel.
    int state = 0;
    void setTitle(const QString& title);
    QString title() const;
    bool failed() const { return m_failed; }
    GenericError error() const { return m_error; }
    void fail(const GenericError& error);

private:
    NodeCore* m_node;
    bool m_recursive;
    bool m_fullRefresh;
    mutable QMutex m_mutex;
    QString m_title;
    bool m_failed = false;
    GenericError m_error;
};

class NodeTagged {
public:
    // Populates the node on a new thread and waits for it. While waiting, the
    // calling thread keeps delivering queued calls, so the population may
    // raise blocking-queued kernel events addressed to it without a deadlock.
    // False when the population failed (the error is logged).
    static bool runAndWait(NodeCore* node, bool recursive, bool fullRefresh);
    // The population itself, on the current thread: Queued off and Busy on,
    // populate, Busy off; a thrown GenericError goes into the tag.
    static void run(NodeTag& tag);
};

}
