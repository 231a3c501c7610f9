#pragma once

// Stands in for the command-line object until it exists: the options are set
// by hand. Readers never throw; a missing or unreadable value gives the default.

#include <QHash>
#include <QString>

namespace CLI {

class Arguments {
public:
    static Arguments* instance();
    static void setInstance(Arguments* arguments);

    bool hasOption(const QString& name) const { return m_options.contains(name); }
    bool boolOption(const QString& name, bool defaultValue) const;
    int intOption(const QString& name, int defaultValue) const;
    qulonglong ullOption(const QString& name, qulonglong defaultValue) const;
    QString stringOption(const QString& name, const QString& defaultValue = QString()) const;
    void setOption(const QString& name, const QString& value = QString()) { m_options.insert(name, value); }

private:
    QHash<QString, QString> m_options;
};

}
