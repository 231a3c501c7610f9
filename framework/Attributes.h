#pragma once

// A typed word of flags over an enumeration; the word is as wide as the
// enumeration's underlying type. Holders override `changed` to apply new flags.

#include <QString>
#include <QObject>

#include <type_traits>

template <typename E>
class Attributes {
public:
    using Word = std::make_unsigned_t<std::underlying_type_t<E>>;

    explicit Attributes(Word word = 0) : m_word(word) {}
    virtual ~Attributes() = default;

    virtual Word value() const { return m_word; }
    virtual bool testAny(Word mask) const { return (mask & value()) != 0; }
    virtual bool testAll(Word mask) const { return (mask & value()) == mask; }
    virtual bool equals(Word word) const { return word == m_word; }
    virtual void setMasked(Word mask, Word bits)
    {
        m_word = Word((m_word & Word(~mask)) | (mask & bits));
        changed(mask, bits);
    }
    virtual void setFlag(Word mask, bool on)
    {
        m_word = on ? Word(m_word | mask) : Word(m_word & Word(~mask));
        changed(mask, on ? mask : Word(0));
    }
    virtual void set(Word word)
    {
        m_word = word;
        changed(Word(~Word(0)), word);
    }
    // Called after every change with the mask and bits of the change (a full
    // set passes an all-ones mask).
    virtual void changed(Word mask, Word bits) {}
    virtual QString text() const { return QObject::tr("Not defined"); }

protected:
    Word m_word;
};
