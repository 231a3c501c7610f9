#include "PreviewHandlerHost.h"

namespace {

class NoHandlers : public IPreviewHandlerHost {
public:
    bool hasHandler(const QString&) const override { return false; }
    bool show(const QString&, const QString&, QWidget*) override { return false; }
    void release() override {}
};

IPreviewHandlerHost* g_host = nullptr;

}

namespace PreviewHandlers {

IPreviewHandlerHost& host()
{
    static NoHandlers system;
    return g_host ? *g_host : system;
}

void setHost(IPreviewHandlerHost* host) { g_host = host; }

}
