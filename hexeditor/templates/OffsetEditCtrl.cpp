#include "OffsetEditCtrl.h"

#include "Storage.h"
#include "ValueParsers.h"

#include <QRegularExpressionValidator>

namespace HexEditor {

OffsetEditCtrl::OffsetEditCtrl(Storage* storage, QWidget* parent)
    : QLineEdit(parent), m_storage(storage), m_sectorSize(storage ? storage->sectorSize() : 0)
{
    // Every position is counted in sectors: a storage without them has none.
    if (!usable()) {
        setEnabled(false);
        return;
    }
    int decimalDigits = 0;
    int hexDigits = 0;
    digitCounts(m_sectorSize, decimalDigits, hexDigits);
    m_offsetWidth = qMax(3, decimalDigits);
    setAlignment(Qt::AlignRight);
    showOffset(0);
    emit offsetChanged(offset());
    setHexMode(true);
    connect(this, &QLineEdit::editingFinished, this, [this] {
        const quint64 value = offset();
        showOffset(value);
        emit offsetChanged(value);
    });
}

quint64 OffsetEditCtrl::offset() const
{
    if (!usable())
        return 0;
    const int base = m_hex ? 16 : 10;
    const quint64 size = m_storage->size();
    const QString content = text();
    const int colon = content.indexOf(QLatin1Char(':'));
    bool ok = false;
    const qint64 sector = content.left(colon < 0 ? content.size() : colon).toLongLong(&ok, base);
    if (!ok)
        return 0;
    quint64 value = quint64(sector) * m_sectorSize;
    if (colon >= 0) {
        const qint64 inSector = content.mid(colon + 1).toLongLong(&ok, base);
        if (!ok || quint64(inSector) >= m_sectorSize)
            return 0;
        value += quint64(inSector);
    }
    // A sector number so large that the product wraps names no byte either.
    if (sector < 0 || quint64(sector) > size / m_sectorSize)
        return 0;
    return value < size ? value : 0;
}

void OffsetEditCtrl::setOffset(quint64 value)
{
    if (!usable())
        return;
    showOffset(value);
    emit offsetChanged(offset());
}

void OffsetEditCtrl::setHexMode(bool hex)
{
    if (!usable())
        return;
    const quint64 value = offset();
    m_hex = hex;
    const QString pattern = hex ? QStringLiteral("[0-9A-Fa-f]+:?[0-9A-Fa-f]{0,%1}") : QStringLiteral("[0-9]+:?[0-9]{0,%1}");
    delete validator();
    setValidator(new QRegularExpressionValidator(QRegularExpression(pattern.arg(m_offsetWidth)), this));
    showOffset(value);
}

void OffsetEditCtrl::showOffset(quint64 value)
{
    const int base = m_hex ? 16 : 10;
    const QString text = QStringLiteral("%1:%2")
                             .arg(QString::number(value / m_sectorSize, base))
                             .arg(QString::number(value % m_sectorSize, base), m_offsetWidth, QLatin1Char('0'));
    setText(m_hex ? text.toUpper() : text);
}

}
