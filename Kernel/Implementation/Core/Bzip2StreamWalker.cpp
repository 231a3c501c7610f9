/*
 * Follows bzip2 data as a state machine that can stop at any bit and go on later. Feed points m_in
 * and m_inEnd at the caller's piece and runs Walk, which loops over m_step until the bits run out
 * or the data proves wrong. A step asks Need for its bits before it takes them and keeps its
 * progress in members, so the next Feed resumes in the same step. A block's steps lead from Magic
 * to Symbol and back to Magic, while StreamCrc leads back to StreamHeader. The unread bits are the
 * low m_bitCount bits of m_bits, oldest on top.
 */
#include "Bzip2StreamWalker.h"

namespace {

// Blocks follow each other without byte alignment, so these 48-bit marks are compared as numbers
// taken from the bit buffer, not as bytes of the input.
const quint64 kBlockMagic = 0x314159265359ull;
const quint64 kEndMagic = 0x177245385090ull;
// A run of RUNA and RUNB symbols longer than this is no block of any level.
const quint32 kMaxRun = 0x1FFFFF;

} // namespace

Bzip2StreamWalker::Bzip2StreamWalker() = default;

// One further byte raises m_fed past m_lastStreamEnd, even while it only waits in the bit buffer
// for the rest of a header. The test against 0 keeps a walker that has seen nothing from passing
// with 0 == 0.
bool Bzip2StreamWalker::AtStreamBoundary() const
{
    return m_step == Step::StreamHeader && m_lastStreamEnd != 0 && m_lastStreamEnd == m_fed;
}

// A byte is added only while at most 56 bits are held, so nothing unread is shifted out of the 64.
// With enough input a refill therefore ends at 57 to 64 bits, which makes 57 the largest n that
// may be asked for. On false the bytes already pulled in stay in the buffer.
bool Bzip2StreamWalker::Need(unsigned n)
{
    if (m_bitCount >= n)
        return true;
    while (m_bitCount <= 56 && m_in < m_inEnd) {
        m_bits = (m_bits << 8) | *m_in++;
        m_bitCount += 8;
    }
    return m_bitCount >= n;
}

// The caller must have made sure of n bits with Need, or the shift count wraps. With 10 bits held,
// Peek(3) shifts right by 7 and masks with 7.
quint32 Bzip2StreamWalker::Peek(unsigned n) const
{
    return quint32((m_bits >> (m_bitCount - n)) & ((quint64(1) << n) - 1));
}

quint32 Bzip2StreamWalker::Take(unsigned n)
{
    const quint32 value = Peek(n);
    // Only the count drops; the used bits stay above it in m_bits, where the mask in Peek hides
    // them.
    m_bitCount -= n;
    return value;
}

Bzip2StreamWalker::Result Bzip2StreamWalker::Fail()
{
    m_step = Step::Failed;
    return Result::Error;
}

Bzip2StreamWalker::Result Bzip2StreamWalker::Feed(const unsigned char* data, quint64 length)
{
    if (m_step == Step::Failed)
        return Result::Error;
    m_in = data;
    m_inEnd = data + length;
    // Counted before the walk, because the StreamCrc step works out the stream end by subtracting
    // the unread bytes from m_fed.
    m_fed += length;
    const Result result = Walk();
    // Every byte handed in now lies in the bit buffer or was walked over.
    m_in = m_inEnd = nullptr;
    return result;
}

// Builds the canonical code of each group from its lengths, which LengthStep has held to 1 to
// kMaxCodeLength. Lengths 1, 2, 2 give first[1] = 0, then (0 + 1) << 1 = 2 as first[2] with offset
// 1, so the codes are 0, 10 and 11. Code sets that leave patterns unused pass here; such a pattern
// makes DecodeSymbol fail when it turns up.
bool Bzip2StreamWalker::BuildTables()
{
    for (unsigned g = 0; g < m_groups; ++g) {
        Table& t = m_tables[g];
        for (unsigned l = 0; l <= kMaxCodeLength + 1; ++l)
            t.count[l] = 0;
        t.minLength = kMaxCodeLength;
        for (unsigned s = 0; s < m_alphabet; ++s) {
            ++t.count[m_lengths[g][s]];
            t.minLength = qMin<unsigned>(t.minLength, m_lengths[g][s]);
        }
        quint32 code = 0, offset = 0;
        for (unsigned l = 1; l <= kMaxCodeLength; ++l) {
            t.first[l] = code;
            t.offset[l] = offset;
            // More codes of a length than it has bit patterns: no prefix code.
            if (quint64(code) + t.count[l] > (quint64(1) << l))
                return false;
            code = (code + t.count[l]) << 1;
            offset += t.count[l];
        }
        quint32 at[kMaxCodeLength + 1];
        for (unsigned l = 1; l <= kMaxCodeLength; ++l)
            at[l] = t.offset[l];
        // Sorts the symbols by code length, and by their own number within a length, which is the
        // order in which canonical codes are handed out.
        for (unsigned s = 0; s < m_alphabet; ++s)
            t.perm[at[m_lengths[g][s]]++] = quint16(s);
    }
    return true;
}

// Tries the lengths from the shortest up on a view of 20 bits. With the codes 0, 10 and 11, input
// starting with 11 gives d = 1 at length 1, where only one code exists, then 3 - 2 = 1 at length
// 2, hence perm[1 + 1]. A prefix below first wraps to a huge d and fails the comparison as well.
bool Bzip2StreamWalker::DecodeSymbol(unsigned* symbol)
{
    const Table& t = m_tables[m_currentGroup];
    const quint32 v = Peek(kMaxCodeLength);
    for (unsigned l = t.minLength; l <= kMaxCodeLength; ++l) {
        const quint32 d = (v >> (kMaxCodeLength - l)) - t.first[l];
        if (d < t.count[l]) {
            *symbol = t.perm[t.offset[l] + d];
            m_bitCount -= l;
            return true;
        }
    }
    return false;
}

// The end-of-block symbol: the block holds what its origin pointer names.
bool Bzip2StreamWalker::EndBlock() { return m_origin < m_decoded; }

Bzip2StreamWalker::Result Bzip2StreamWalker::Walk()
{
    for (;;) {
        switch (m_step) {
        case Step::Failed:
            return Result::Error;
        case Step::StreamHeader: {
            if (!Need(32))
                return Result::NeedInput;
            const quint32 v = Take(32);
            const quint32 level = v & 0xFF;
            if ((v >> 8) != 0x425A68 || level < '1' || level > '9')
                return Fail();
            // Level '9' gives 900000, the limit for m_decoded in every block of this stream.
            m_maxBlock = (level - '0') * 100000u;
            m_step = Step::Magic;
            break;
        }
        case Step::Magic: {
            if (!Need(48))
                return Result::NeedInput;
            const quint64 magic = (quint64(Take(24)) << 24) | Take(24);
            if (magic == kBlockMagic)
                m_step = Step::BlockCrc;
            else if (magic == kEndMagic)
                m_step = Step::StreamCrc;
            else
                return Fail();
            break;
        }
        case Step::BlockCrc:
            // The block's CRC and the randomised bit are not checked.
            if (!Need(57))
                return Result::NeedInput;
            Take(32);
            Take(1);
            m_origin = Take(24);
            // Only a coarse bound, as the block's real length is not known yet; EndBlock compares
            // the origin with it later.
            if (m_origin > m_maxBlock + 10)
                return Fail();
            m_step = Step::UsedMap;
            break;
        case Step::UsedMap:
            if (!Need(16))
                return Result::NeedInput;
            m_usedMap = Take(16);
            m_subMap = 0;
            m_used = 0;
            m_step = Step::SubMap;
            break;
        case Step::SubMap:
            // m_subMap is a member and is not advanced when the input runs out, so the next call
            // waits for the same map again. Only the number of set bits matters here, since no
            // output is made.
            for (; m_subMap < 16; ++m_subMap) {
                if (!(m_usedMap & (0x8000u >> m_subMap)))
                    continue;
                if (!Need(16))
                    return Result::NeedInput;
                m_used += unsigned(__builtin_popcount(Take(16)));
            }
            if (m_used == 0)
                return Fail();
            // The two run symbols, one symbol for each used byte value but one, and the
            // end-of-block symbol: 256 used values give 258, which is kMaxAlphabet.
            m_alphabet = m_used + 2;
            m_step = Step::Groups;
            break;
        case Step::Groups:
            if (!Need(18))
                return Result::NeedInput;
            m_groups = Take(3);
            m_selectorCount = Take(15);
            if (m_groups < 2 || m_groups > kMaxGroups || m_selectorCount < 1 || m_selectorCount > kMaxSelectors)
                return Fail();
            m_selectorsRead = 0;
            m_unary = 0;
            m_step = Step::Selector;
            break;
        case Step::Selector:
            while (m_selectorsRead < m_selectorCount) {
                if (!Need(1))
                    return Result::NeedInput;
                if (Take(1)) {
                    // A value is the number of 1 bits before a 0. Stopping at m_groups keeps it a
                    // valid index into m_mtf.
                    if (++m_unary >= m_groups)
                        return Fail();
                    continue;
                }
                m_selectors[m_selectorsRead++] = quint8(m_unary);
                m_unary = 0;
            }
            for (unsigned g = 0; g < m_groups; ++g)
                m_mtf[g] = quint8(g);
            // Undoes the move-to-front coding in place. With three groups the values 2, 0, 1
            // become the groups 2, 2, 0.
            for (unsigned i = 0; i < m_selectorCount; ++i) {
                const unsigned v = m_selectors[i];
                const quint8 front = m_mtf[v];
                for (unsigned j = v; j > 0; --j)
                    m_mtf[j] = m_mtf[j - 1];
                m_mtf[0] = front;
                m_selectors[i] = front;
            }
            m_group = 0;
            m_step = Step::StartLength;
            break;
        case Step::StartLength:
            if (!Need(5))
                return Result::NeedInput;
            m_length = Take(5);
            if (m_length < 1 || m_length > kMaxCodeLength)
                return Fail();
            m_lengthSymbol = 0;
            m_step = Step::LengthStep;
            break;
        case Step::LengthStep:
            while (m_lengthSymbol < m_alphabet) {
                if (!Need(1))
                    return Result::NeedInput;
                // The first bit is only looked at, so that running out before the second leaves
                // both in place for the next call. 0 stores the length, 10 raises it and 11 lowers
                // it: from 5, the bits 10 11 11 0 store 4. The length carries over to the next
                // symbol.
                if (Peek(1) == 0) {
                    Take(1);
                    m_lengths[m_group][m_lengthSymbol++] = quint8(m_length);
                    continue;
                }
                if (!Need(2))
                    return Result::NeedInput;
                m_length = (Take(2) & 1) ? m_length - 1 : m_length + 1;
                if (m_length < 1 || m_length > kMaxCodeLength)
                    return Fail();
            }
            if (++m_group < m_groups) {
                m_step = Step::StartLength;
                break;
            }
            if (!BuildTables())
                return Fail();
            m_selectorIndex = 0;
            m_groupLeft = 0;
            m_decoded = 0;
            m_run = 0;
            m_runWeight = 1;
            m_step = Step::Symbol;
            break;
        case Step::Symbol:
            for (;;) {
                // Three bytes cover the longest code; a block always has more after its last symbol.
                if (!Need(24))
                    return Result::NeedInput;
                // Each selector names the table for the next 50 symbols.
                if (m_groupLeft == 0) {
                    if (m_selectorIndex >= m_selectorCount)
                        return Fail();
                    m_currentGroup = m_selectors[m_selectorIndex++];
                    m_groupLeft = 50;
                }
                unsigned symbol = 0;
                if (!DecodeSymbol(&symbol))
                    return Fail();
                --m_groupLeft;
                if (symbol <= 1) {
                    // A run length is written in digits 1 and 2, lowest first: symbols 1, 0 add 2
                    // and then 2, a run of 4. The limit on m_run also stops m_runWeight long
                    // before it could overflow.
                    m_run += m_runWeight << symbol;
                    m_runWeight <<= 1;
                    if (m_run > kMaxRun)
                        return Fail();
                    continue;
                }
                m_decoded += m_run;
                m_run = 0;
                m_runWeight = 1;
                if (symbol == m_alphabet - 1) {
                    if (m_decoded > m_maxBlock || !EndBlock())
                        return Fail();
                    m_step = Step::Magic;
                    // Leaves only the symbol loop; the break after it ends the case.
                    break;
                }
                if (++m_decoded > m_maxBlock)
                    return Fail();
            }
            break;
        case Step::StreamCrc:
            // The combined CRC is not checked; the stream ends at the next whole byte.
            if (!Need(32))
                return Result::NeedInput;
            Take(32);
            // Whole bytes are loaded, so the remainder is the padding of the current byte: 29 bits
            // become 24. Those 3 bytes belong to what follows, so with 1000 bytes fed and 100
            // unread the stream ends at 897.
            m_bitCount -= m_bitCount % 8;
            m_lastStreamEnd = m_fed - quint64(m_inEnd - m_in) - m_bitCount / 8;
            m_step = Step::StreamHeader;
            break;
        }
    }
}
