#include "HexLineEditCtrl.h"

#include "HexValidator.h"
#include "UInt64Validator.h"

#include "CodePage.h"
#include "Themes.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

bool plainHexKey(const QKeyEvent* event)
{
    // Shortcuts such as Ctrl+C carry a letter key too; they are not typing.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    return event->key() < 0x80 && HexValidator::isHexChar(QChar(event->key()));
}

} // namespace

HexLineEditCtrl::HexLineEditCtrl(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &HexLineEditCtrl::onTextEdited);
}

void HexLineEditCtrl::setMode(int mode)
{
    m_hexMode = mode != 0;
    refresh();
    setCursorPosition(0);
}

void HexLineEditCtrl::setReadOnly(bool readOnly)
{
    m_readOnlyRequested = readOnly;
    applyReadOnly();
    refresh();
}

void HexLineEditCtrl::applyReadOnly()
{
    QLineEdit::setReadOnly(m_overlong || m_readOnlyRequested);
}

void HexLineEditCtrl::setData(const QByteArray& bytes)
{
    m_valueMode = false;
    m_fixedLength = false;
    m_overlong = bytes.size() > kCapacity;
    m_count = std::min(bytes.size(), kCapacity);
    std::memset(m_bytes, 0, sizeof m_bytes);
    std::memcpy(m_bytes, bytes.constData(), size_t(m_count));
    std::memcpy(m_initialBytes, m_bytes, sizeof m_bytes);
    m_initialCount = m_count;
    refresh();
    applyReadOnly();
}

void HexLineEditCtrl::setBytes(const void* source, int length, bool isValue)
{
    m_valueMode = isValue;
    m_overlong = quint16(length) > kCapacity;
    m_count = std::clamp(length, 0, kCapacity);
    m_fixedLength = true;
    std::memset(m_bytes, 0, sizeof m_bytes);
    if (source)
        std::memcpy(m_bytes, source, size_t(m_count));
    std::memcpy(m_initialBytes, m_bytes, sizeof m_bytes);
    m_initialCount = m_count;
    refresh();
    applyReadOnly();
}

void HexLineEditCtrl::setWord(quint16 value)
{
    const unsigned char word[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    m_overlong = false;
    m_fixedLength = true;
    m_valueMode = true;
    m_count = 2;
    std::memset(m_bytes, 0, sizeof m_bytes);
    std::memcpy(m_bytes, word, 2);
    std::memcpy(m_initialBytes, m_bytes, sizeof m_bytes);
    m_initialCount = m_count;
    refresh();
}

QByteArray HexLineEditCtrl::data() const
{
    return QByteArray(reinterpret_cast<const char*>(m_bytes), m_count);
}

void HexLineEditCtrl::copyData(void* destination) const
{
    std::memcpy(destination, m_bytes, size_t(m_count));
}

QString HexLineEditCtrl::hexText() const
{
    QByteArray bytes = data();
    if (m_valueMode && m_msbFirst)
        std::reverse(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QString HexLineEditCtrl::plainText() const
{
    const bool allZero = std::all_of(m_bytes, m_bytes + m_count, [](unsigned char b) { return b == 0; });
    if (!isEnabled() && allZero)
        return QStringLiteral("%1 dup 0").arg(m_count);
    QByteArray bytes = data();
    for (char& b : bytes) {
        if (static_cast<unsigned char>(b) < 0x20)
            b = '?';
    }
    return HexEditor::decodeSystem8Bit(bytes);
}

void HexLineEditCtrl::setByteCount(int n)
{
    if (n < 1) {
        setInputMask(QString());
    } else {
        QString mask = QStringLiteral(">HH");
        for (int i = 1; i < n; ++i)
            mask += QStringLiteral(" HH");
        setInputMask(mask);
        setMaxLength(3 * n - 1);
    }
    setCursor(Qt::IBeamCursor);
}

void HexLineEditCtrl::refresh()
{
    // Our own text changes must not be parsed back into the bytes.
    if (!m_guard.tryAcquire())
        return;
    setValidator(nullptr);
    delete m_validator;
    m_validator = nullptr;
    if (m_hexMode) {
        setByteCount(m_count);
        m_validator = new HexValidator(m_count, this);
        setAlignment(Qt::AlignLeft);
        if (m_overlong) {
            setInputMask(inputMask() + QStringLiteral(" XXX"));
            setText(hexText() + QStringLiteral(" ..."));
        } else {
            setText(hexText());
        }
    } else if (m_valueMode) {
        setInputMask(QString());
        setCursor(Qt::IBeamCursor);
        quint64 value = 0;
        for (int i = std::min(m_count, 8) - 1; i >= 0; --i)
            value = (value << 8) | m_bytes[i];
        quint64 top = 0;
        switch (m_count) {
        case 8: top = std::numeric_limits<quint64>::max(); break;
        case 4: top = 0xFFFFFFFFu; break;
        case 2: top = 0xFFFF; break;
        case 1: top = 0xFF; break;
        default: break;
        }
        if (top != 0) {
            m_validator = new UInt64Validator(0, top, 0, this);
            setText(QString::number(value));
        }
    } else {
        m_validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".{0,%1}").arg(m_count)), this);
        setInputMask(QString());
        setCursor(Qt::IBeamCursor);
        setMaxLength(kCapacity);
        setText(plainText());
    }
    setValidator(m_validator);
    m_guard.release();
    updateColor();
}

void HexLineEditCtrl::updateColor()
{
    const bool unchanged = m_count == m_initialCount && std::memcmp(m_bytes, m_initialBytes, size_t(m_count)) == 0;
    const QColor color = ThemePalette::current().color(unchanged ? QStringLiteral("text/disabled")
                                                                 : QStringLiteral("text/normal"));
    setStyleSheet(QStringLiteral("QLineEdit {color: %1;}").arg(color.name()));
}

void HexLineEditCtrl::onTextEdited(const QString& text)
{
    if (!m_guard.tryAcquire())
        return;
    if (m_overlong || isReadOnly()) {
        m_guard.release();
        return;
    }
    if (m_hexMode) {
        QByteArray bytes = QByteArray::fromHex(QString(text).remove(QLatin1Char(' ')).toLatin1()).left(kCapacity);
        if (m_valueMode && m_msbFirst)
            std::reverse(bytes.begin(), bytes.end());
        std::memset(m_bytes, 0, sizeof m_bytes);
        std::memcpy(m_bytes, bytes.constData(), size_t(bytes.size()));
        m_count = bytes.size();
    } else if (m_valueMode) {
        bool ok = false;
        quint64 value = text.toULongLong(&ok, 10);
        if (!ok)
            value = 0;
        for (int i = 0; i < 8; ++i)
            m_bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    } else {
        if (!m_fixedLength)
            m_count = std::min(text.size(), kCapacity);
        // The same code page the text is shown in, so that an untouched
        // character keeps its byte.
        const QByteArray encoded = HexEditor::encodeSystem8Bit(text);
        for (int i = 0; i < m_count; ++i)
            m_bytes[i] = i < encoded.size() ? static_cast<unsigned char>(encoded.at(i)) : 0;
    }
    m_guard.release();
    updateColor();
}

void HexLineEditCtrl::keyPressEvent(QKeyEvent* event)
{
    if (!m_hexMode || m_fixedLength || m_overlong || isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (growForKey(event) || removeForKey(event))
        return;
    QLineEdit::keyPressEvent(event);
}

bool HexLineEditCtrl::growForKey(QKeyEvent* event)
{
    const int n = m_count;
    const int position = cursorPosition();
    if (!plainHexKey(event) || (n != 0 && position != 3 * n - 1))
        return false;
    if (n >= kCapacity)
        return true; // the buffer is full: the key is refused
    m_bytes[n] = 0;
    ++m_count;
    setByteCount(m_count);
    if (auto* hex = qobject_cast<HexValidator*>(m_validator))
        hex->setCount(m_count);
    setCursorPosition(position == 0 ? 0 : position + 1);
    QLineEdit::keyPressEvent(event);
    return true;
}

bool HexLineEditCtrl::removeForKey(QKeyEvent* event)
{
    const bool backspace = event->key() == Qt::Key_Backspace;
    if ((!backspace && event->key() != Qt::Key_Delete) || m_count == 0)
        return false;
    const int n = m_count;
    if (hasSelectedText()) {
        // The last byte is the one holding the last selected character.
        const int start = selectionStart();
        const int end = start + selectedText().size() - 1;
        removeBytes(start / 3, std::min(end / 3, n - 1));
        return true;
    }
    const int position = cursorPosition();
    if (backspace) {
        if (position > 0)
            removeBytes((position - 1) / 3, (position - 1) / 3);
    } else if (position < 3 * n - 1) {
        // On a separator, Delete takes the byte after it.
        const int k = position % 3 == 2 ? position / 3 + 1 : position / 3;
        removeBytes(k, k);
    }
    return true;
}

void HexLineEditCtrl::removeBytes(int first, int last)
{
    const int removed = last - first + 1;
    std::memmove(m_bytes + first, m_bytes + last + 1, size_t(m_count - last - 1));
    m_count -= removed;
    std::memset(m_bytes + m_count, 0, size_t(kCapacity - m_count));
    refresh();
    setCursorPosition(first < m_count ? 3 * first : std::max(0, 3 * m_count - 1));
    emit textEdited(text());
}

void HexLineEditCtrl::focusOutEvent(QFocusEvent* event)
{
    emit focusLost(event);
    QLineEdit::focusOutEvent(event);
}
