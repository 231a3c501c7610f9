#pragma once

// Unsigned 64-bit decimal numbers between two bounds. A value below the
// bottom may stand while it is typed; anything else out of range is refused.

#include <QValidator>

class UInt64Validator : public QValidator {
    Q_OBJECT
public:
    // mode: which bound fixup writes: 0 the bottom, 1 the top, else the bound
    // on the side of the typed value.
    UInt64Validator(quint64 bottom, quint64 top, int mode, QObject* parent = nullptr);
    ~UInt64Validator() override;

    State validate(QString& input, int& position) const override;
    void fixup(QString& input) const override;
    virtual void setBounds(quint64 bottom, quint64 top);

    quint64 bottom() const { return m_bottom; }
    quint64 top() const { return m_top; }

private:
    quint64 m_bottom;
    quint64 m_top;
    int m_mode;
};
