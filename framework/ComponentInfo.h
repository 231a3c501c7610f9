#pragma once

// Identities of the program's components: id, name, version and a feature word
// whose bits switch parts of the component on or off for the run.

#include <QString>
#include <QtGlobal>

#include <type_traits>

namespace Framework {

enum class Features : quint64 {
    None = 0,
    SplashScreen = 0x4,
    CompiledSounds = 0x10,
    NetworkShares = 0x20,
    ImageVerify = 0x1000,
    ImageMount = 0x2000,
    LogView = 0x100000,
    LogConsole = 0x200000,
    FilePreview = 0x800000,
    FileBrowser = 0x4000000,
    SmartDock = 1ull << 54,
    ThemeFile = 1ull << 63,
};

class IComponentInfo {
public:
    virtual QString name() const = 0;
    virtual QString version() const = 0;
    virtual ~IComponentInfo() = default;
    virtual QString id() const = 0;
    virtual quint64 features() const = 0;
    virtual bool hasFeatures(quint64 mask) const = 0;
    virtual bool isFeatureEnabled(quint64 mask) const = 0;
    virtual quint64 setFeatures(quint64 mask, bool on) = 0;
};

template <typename E>
class FeaturedComponentT : public IComponentInfo {
public:
    using Word = std::underlying_type_t<E>;

    FeaturedComponentT(const QString& id, Word features) : m_features(features), m_id(id) {}

    QString id() const override { return m_id; }
    quint64 features() const override { return m_features; }
    bool hasFeatures(quint64 mask) const override { return (mask & quint64(m_features)) == mask; }
    bool isFeatureEnabled(quint64 mask) const override { return hasFeatures(mask); }
    quint64 setFeatures(quint64 mask, bool on) override
    {
        const Word bits = Word(mask);
        if (on) {
            m_features = Word(m_features | bits);
            return bits;
        }
        m_features = Word(m_features & Word(~bits));
        return Word(~bits);
    }

protected:
    Word m_features;
    QString m_id;
};

// The frame's own identity; its feature word is fixed for the run.
class ComponentInfo : public FeaturedComponentT<Features> {
public:
    ComponentInfo();
    QString name() const override;
    QString version() const override;
    virtual bool matchesRequired(quint8 mask) const { return (mask & m_required) == m_required; }

    static ComponentInfo& instance();

private:
    quint8 m_required = 2;
};

}

namespace HexEditor {

enum class Features : quint16 {
    None = 0,
    Edit = 0x0001,
};

// The hex editor's identity: "Ondrel" with the edit feature, "Pellicor" without.
class ComponentInfo : public Framework::FeaturedComponentT<Features> {
public:
    ComponentInfo();
    QString name() const override;
    QString version() const override;

    static ComponentInfo& instance();
};

}
