/*
 * Runs a disk browser model's rebuild as a thread whose one tag reports start and completion,
 * while the reset of the rows is queued to the model. Completion therefore means only that the
 * rebuild was handed over: the old rows may still be in place when it is announced.
 */
#include "ModelTagged.h"

#include "DiskBrowserModel.h"
#include "GenericError.h"

#include <memory>

namespace Threads {

ModelTag::ModelTag(DiskBrowserModel* model, Tagged* owner) : Tag(owner), m_model(model) {}

ModelTagged::ModelTagged(DiskBrowserModel* model, QObject* parent) : Tagged(parent), m_tag(model, this) {}

ModelTagged::~ModelTagged()
{
    // Joined here because run() works on m_tag, which is destroyed as soon as this body ends.
    requestStop();
    wait();
}

ModelTagged* ModelTagged::createAutoDeleting(DiskBrowserModel* model)
{
    auto* thread = new ModelTagged(model);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    return thread;
}

void ModelTagged::run()
{
    m_tag.start();
    announce(&Tagged::started, m_tag);
    DiskBrowserModel* model = m_tag.model();
    if (!model) {
        m_tag.setError(GenericError(QCoreApplication::translate("Threads", "Invalid node context to populate"), 0));
        announce(&Tagged::completed, m_tag);
        return;
    }
    // Views read the rows on the model's thread: the reset happens there,
    // between two of its events, and this thread goes on without waiting.
    auto handed = std::make_shared<ModelTag>(m_tag);
    const QPointer<DiskBrowserModel> target(model);
    QMetaObject::invokeMethod(
        model,
        [target, handed] {
            if (target)
                target->createRoot(*handed);
        },
        Qt::QueuedConnection);
    m_tag.complete(0x01, QString());
    announce(&Tagged::completed, m_tag);
}

}
