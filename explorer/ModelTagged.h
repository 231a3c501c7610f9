#pragma once

// The background unit of a disk browser model's full rebuild. The thread runs
// its one tag by the population contract; the rows themselves are only ever
// changed on the model's own thread, so the rebuild is handed there and the
// worker never waits for it.

#include "Threads/Tagged.h"

#include <QPointer>

class DiskBrowserModel;

namespace Threads {

class ModelTag : public Tag {
public:
    explicit ModelTag(DiskBrowserModel* model, Tagged* owner = nullptr);

    DiskBrowserModel* model() const { return m_model.data(); }
    Tag* clone() const override { return new ModelTag(*this); }

private:
    QPointer<DiskBrowserModel> m_model;
};

class ModelTagged : public Tagged {
    Q_OBJECT
public:
    explicit ModelTagged(DiskBrowserModel* model, QObject* parent = nullptr);
    ~ModelTagged() override;

    void requestStop() override { m_tag.requestStop(); }
    const ModelTag& tag() const { return m_tag; }

    // A thread, not yet started, that deletes itself once it has finished.
    static ModelTagged* createAutoDeleting(DiskBrowserModel* model);

protected:
    void run() override;

private:
    ModelTag m_tag;
};

}
