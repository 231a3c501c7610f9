#pragma once

// Follows bzip2 streams bit by bit without producing their output: the
// headers, the selectors, the code lengths and every Huffman symbol are read
// and checked, the inverse transform is never run. Input comes in pieces of
// any length (a scan hands it one sector at a time); a step that needs more
// bits than are left keeps what it has and waits for the next piece. A stream
// end is recorded, and a following stream is walked on.

#include <QtGlobal>

class Bzip2StreamWalker {
public:
    enum class Result { NeedInput, Error };

    Bzip2StreamWalker();
    // Walks on over length more bytes; Error once the data is no bzip2 (and
    // for every call after that).
    Result Feed(const unsigned char* data, quint64 length);
    // Bytes handed in so far.
    quint64 Fed() const { return m_fed; }
    // Bytes from the first one to the end of the last complete stream; 0 until
    // one ends.
    quint64 LastStreamEnd() const { return m_lastStreamEnd; }
    // Whether every byte handed in belongs to complete streams: the walk waits
    // for the header of a further one and holds nothing of it yet.
    bool AtStreamBoundary() const;

private:
    enum class Step {
        StreamHeader, Magic, BlockCrc, UsedMap, SubMap, Groups, Selector, StartLength,
        LengthStep, Symbol, StreamCrc, Failed,
    };
    static constexpr unsigned kMaxGroups = 6;
    static constexpr unsigned kMaxAlphabet = 258;
    static constexpr unsigned kMaxSelectors = 18002;
    static constexpr unsigned kMaxCodeLength = 20;

    // Pulls bytes into the bit buffer until it holds at least n bits; false
    // when the input ran out first.
    bool Need(unsigned n);
    quint32 Take(unsigned n);
    quint32 Peek(unsigned n) const;
    bool BuildTables();
    bool DecodeSymbol(unsigned* symbol);
    bool EndBlock();
    Result Fail();
    Result Walk();

    const unsigned char* m_in = nullptr;
    const unsigned char* m_inEnd = nullptr;
    quint64 m_fed = 0;
    quint64 m_lastStreamEnd = 0;
    Step m_step = Step::StreamHeader;
    quint64 m_bits = 0;
    unsigned m_bitCount = 0;

    quint32 m_maxBlock = 0;
    quint32 m_origin = 0;
    quint32 m_usedMap = 0;
    unsigned m_subMap = 0;
    unsigned m_used = 0;
    unsigned m_alphabet = 0;
    unsigned m_groups = 0;
    unsigned m_selectorCount = 0;
    unsigned m_selectorsRead = 0;
    unsigned m_unary = 0;
    quint8 m_mtf[kMaxGroups] = {};
    quint8 m_selectors[kMaxSelectors] = {};
    quint8 m_lengths[kMaxGroups][kMaxAlphabet] = {};
    unsigned m_group = 0;
    unsigned m_lengthSymbol = 0;
    unsigned m_length = 0;
    // Canonical decoding per group: for each code length the first code, the
    // number of codes and where their symbols start in perm.
    struct Table {
        quint32 first[kMaxCodeLength + 2];
        quint32 count[kMaxCodeLength + 2];
        quint32 offset[kMaxCodeLength + 2];
        quint16 perm[kMaxAlphabet];
        unsigned minLength;
    };
    Table m_tables[kMaxGroups];
    unsigned m_currentGroup = 0;
    unsigned m_groupLeft = 0;
    unsigned m_selectorIndex = 0;
    quint32 m_decoded = 0;
    quint32 m_run = 0;
    quint32 m_runWeight = 1;
};
