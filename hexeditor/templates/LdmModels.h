#pragma once

// The database of a dynamic disk as templates, every number most significant
// byte first: the private header and the table of contents (each beside a
// second copy), the database and log headers (fixed trees), and one 128-byte
// database record, grouped by the kind its type byte names.

#include "FatBootModel.h"

namespace HexEditor {
namespace Templates {

class LdmPrivHeadModel : public Model {
    Q_OBJECT
public:
    explicit LdmPrivHeadModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
};

class LdmTocModel : public Model {
    Q_OBJECT
public:
    explicit LdmTocModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
};

class LdmVmdbModel : public FixedLayoutModel {
    Q_OBJECT
public:
    explicit LdmVmdbModel(Storage* storage, QObject* parent = nullptr);
};

class LdmKlogModel : public FixedLayoutModel {
    Q_OBJECT
public:
    explicit LdmKlogModel(Storage* storage, QObject* parent = nullptr);
};

class LdmVblkModel : public Model {
    Q_OBJECT
public:
    explicit LdmVblkModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;

    // The group name of a record with the type byte.
    static QString kindName(quint8 recordType);
};

} // namespace Templates
} // namespace HexEditor
