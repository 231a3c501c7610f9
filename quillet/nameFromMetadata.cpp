#include "nameFromMetadata.h"

#include "Kernel/CEntry.h"

namespace {

const int kMaxNameFromMetadata = 128;

QString cleanedValue(const QString& text)
{
    QString value = text;
    for (QChar& c : value) {
        const ushort code = c.unicode();
        if (code == 0 || code > 0xFF) {
            c = QLatin1Char(' ');
            continue;
        }
        // Control characters and the upper Latin-1 half go as one: both are
        // below 32 as a signed byte.
        const signed char byte = static_cast<signed char>(code);
        if (byte == ':')
            c = QLatin1Char('-');
        else if (byte < 32 || QByteArrayLiteral("\"*./<>?\\|").contains(char(byte)))
            c = QLatin1Char('_');
    }
    return value.trimmed();
}

}

QString nameFromProperties(const QStringList& names, const QVector<QVariant>& values)
{
    QString result;
    int unnamed = 1;
    for (int i = 0; i < names.size() && i < values.size(); ++i) {
        const QString value = cleanedValue(values[i].toString());
        QString name = names[i].toUpper();
        if (name.isEmpty())
            name = QStringLiteral("#%1").arg(unnamed++);
        if (name == QLatin1String("ARTIST") || name == QLatin1String("ALBUM")) {
            if (!value.isEmpty() && result.isEmpty())
                result = value;
        } else if (name == QLatin1String("TITLE") || name == QLatin1String("FILE NAME")) {
            if (!value.isEmpty())
                result = value;
        }
    }
    // A title may be any length; the entry's name is this plus its extension.
    return result.left(kMaxNameFromMetadata).trimmed();
}

QString nameFromMetadata(CEntry* entry)
{
    if (!entry)
        return QString();
    QStringList names;
    QVector<QVariant> values;
    entry->GetInternalProperties(&names, &values, nullptr);
    return nameFromProperties(names, values);
}
