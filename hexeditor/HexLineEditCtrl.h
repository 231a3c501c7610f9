#pragma once

// A line edit over at most 32 bytes, shown as hexadecimal pairs, as a decimal
// number or as text. Its text is grey while the bytes still equal the value
// it was given and turns normal once they differ.

#include <QLineEdit>
#include <QSemaphore>

class QValidator;

class HexLineEditCtrl : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kCapacity = 32;

    explicit HexLineEditCtrl(QWidget* parent = nullptr);

    // Non-zero: hexadecimal pairs; zero: decimal number or text.
    void setMode(int mode);
    void setReadOnly(bool readOnly);
    // Raw bytes whose count follows the typing; more than 32 are shown cut
    // and cannot be edited.
    void setData(const QByteArray& bytes);
    // A fixed number of bytes; isValue makes them one number, least
    // significant byte first.
    void setBytes(const void* source, int length, bool isValue);
    void setWord(quint16 value);

    QByteArray data() const;
    void copyData(void* destination) const;
    // Upper-case pairs without separators; a number most significant first.
    QString hexText() const;

    int count() const { return m_count; }
    bool isHexMode() const { return m_hexMode; }

signals:
    void focusLost(QFocusEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private slots:
    void onTextEdited(const QString& text);

private:
    void refresh();
    void setByteCount(int n);
    QString plainText() const;
    void updateColor();
    void applyReadOnly();
    bool growForKey(QKeyEvent* event);
    bool removeForKey(QKeyEvent* event);
    void removeBytes(int first, int last);

    unsigned char m_bytes[kCapacity] = {};
    int m_count = 0;
    unsigned char m_initialBytes[kCapacity] = {};
    int m_initialCount = 0;
    bool m_hexMode = true;
    bool m_valueMode = false;
    bool m_fixedLength = false;
    bool m_overlong = false;
    bool m_readOnlyRequested = false;
    bool m_msbFirst = true;
    QValidator* m_validator = nullptr;
    QSemaphore m_guard{1};
};
