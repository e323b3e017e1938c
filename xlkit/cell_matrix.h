// The kit's worksheet value types: CellValue and CellMatrix (cells as the
// worksheet holds them), NCMatrix (a matrix of doubles) and DoubleOrNothing
// (an optional number).
//
// A cell takes 16 bytes and only a text cell holds memory of its own, so a
// range of a million numbers is one block of cells. The matrices that a call
// builds for itself (its converted arguments, its result) take that block
// from the calling thread's scratch memory (forThisCall), which the thread
// reuses from call to call: no heap allocation and, once the scratch memory
// has grown to the size of the calls, no fresh pages either.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace xlkit {

// One worksheet cell: empty, a number, a text, a logical value, or an error
// value with its Excel error code.
class CellValue {
public:
    enum class Kind : unsigned char { empty, number, text, logical, error };

    CellValue() noexcept = default;
    CellValue(double number) noexcept : payload_{.number = number}, kind_(Kind::number) {}
    CellValue(int number) noexcept : CellValue(static_cast<double>(number)) {}
    CellValue(std::string text) : payload_{.text = new std::string(std::move(text))}, kind_(Kind::text) {}
    CellValue(const char* text) : CellValue(std::string(text)) {}
    CellValue(bool logical) noexcept : payload_{.logical = logical}, kind_(Kind::logical) {}
    static CellValue error(int code) noexcept
    {
        CellValue cell;
        cell.setError(code);
        return cell;
    }

    CellValue(const CellValue& other) : payload_(other.payload_), kind_(other.kind_)
    {
        if (kind_ == Kind::text)
            payload_.text = new std::string(*other.payload_.text);
    }
    CellValue(CellValue&& other) noexcept : payload_(other.payload_), kind_(other.kind_)
    {
        if (kind_ == Kind::text)
            other.kind_ = Kind::empty;  // the text now belongs to this cell
    }
    CellValue& operator=(const CellValue& other)
    {
        if (this != &other)
            *this = CellValue(other);
        return *this;
    }
    CellValue& operator=(CellValue&& other) noexcept
    {
        if (this != &other) {
            releaseText();
            payload_ = other.payload_;
            kind_ = other.kind_;
            if (kind_ == Kind::text)
                other.kind_ = Kind::empty;
        }
        return *this;
    }
    ~CellValue() { releaseText(); }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] bool isEmpty() const noexcept { return kind_ == Kind::empty; }
    [[nodiscard]] bool isNumber() const noexcept { return kind_ == Kind::number; }
    [[nodiscard]] bool isText() const noexcept { return kind_ == Kind::text; }
    [[nodiscard]] bool isLogical() const noexcept { return kind_ == Kind::logical; }
    [[nodiscard]] bool isError() const noexcept { return kind_ == Kind::error; }

    // The number; fails with "non number cell asked to be a number" when the
    // cell holds none.
    [[nodiscard]] double numericValue() const
    {
        if (kind_ != Kind::number)
            throwNotANumber();
        return payload_.number;
    }
    // The text of a text cell; the empty text for any other cell.
    [[nodiscard]] const std::string& textValue() const noexcept;
    // The value of a logical cell; false for any other cell.
    [[nodiscard]] bool logicalValue() const noexcept { return kind_ == Kind::logical && payload_.logical; }
    // The code of an error cell; 0 for any other cell.
    [[nodiscard]] int errorCode() const noexcept { return kind_ == Kind::error ? payload_.errorCode : 0; }

    void setNumber(double number) noexcept
    {
        releaseText();
        kind_ = Kind::number;
        payload_.number = number;
    }
    void setError(int code) noexcept
    {
        releaseText();
        kind_ = Kind::error;
        payload_.errorCode = code;
    }

    // Equal kinds holding equal contents (numbers by ==).
    friend bool operator==(const CellValue& a, const CellValue& b) noexcept;

private:
    [[noreturn]] static void throwNotANumber();
    void releaseText() noexcept
    {
        if (kind_ == Kind::text)
            delete payload_.text;
        kind_ = Kind::empty;
    }

    // What the kind holds; copied whole, whichever member is in use.
    union Payload {
        double number;
        bool logical;
        int errorCode;
        std::string* text;  // owned
    };
    Payload payload_{.number = 0};
    Kind kind_ = Kind::empty;
};

namespace detail {

// The elements of a matrix, row after row: on the heap, or in the calling
// thread's scratch memory (TempMemory) for a matrix built within one call.
// A copy always lives on the heap; a move takes the elements as they are.
template <class T>
class MatrixElements {
public:
    MatrixElements() = default;
    // n value-initialised elements; in scratch memory when inScratch.
    MatrixElements(std::size_t n, bool inScratch) : size_(n), inScratch_(inScratch)
    {
        data_ = allocate(n, inScratch);
        std::uninitialized_value_construct_n(data_, n);
    }
    // n elements, element k made by make(k) in place; in scratch memory when
    // inScratch. What make throws leaves nothing behind.
    template <class Make>
    MatrixElements(std::size_t n, bool inScratch, Make& make) : inScratch_(inScratch)
    {
        T* data = allocate(n, inScratch);
        std::size_t k = 0;
        try {
            for (; k < n; ++k)
                new (data + k) T(make(k));
        } catch (...) {
            std::destroy_n(data, k);
            if (!inScratch)
                ::operator delete(data);
            throw;
        }
        data_ = data;
        size_ = n;
    }
    MatrixElements(const MatrixElements& other) : size_(other.size_)
    {
        data_ = allocate(size_, false);
        try {
            std::uninitialized_copy_n(other.data_, size_, data_);
        } catch (...) {
            ::operator delete(data_);
            throw;
        }
    }
    MatrixElements(MatrixElements&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          inScratch_(other.inScratch_)
    {
    }
    MatrixElements& operator=(const MatrixElements& other)
    {
        if (this != &other)
            *this = MatrixElements(other);
        return *this;
    }
    MatrixElements& operator=(MatrixElements&& other) noexcept
    {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            inScratch_ = other.inScratch_;
        }
        return *this;
    }
    ~MatrixElements() { release(); }

    // Releases the elements without visiting them: only for elements that
    // own nothing (for a CellValue: no text).
    void releaseTrivially() noexcept
    {
        if (data_ != nullptr && !inScratch_)
            ::operator delete(data_);
        data_ = nullptr;
        size_ = 0;
    }

    [[nodiscard]] T* data() noexcept { return data_; }
    [[nodiscard]] const T* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

private:
    static T* allocate(std::size_t n, bool inScratch);
    void release() noexcept
    {
        if (data_ == nullptr)
            return;
        std::destroy_n(data_, size_);
        if (!inScratch_)
            ::operator delete(data_);
        data_ = nullptr;
        size_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    bool inScratch_ = false;
};

extern template class MatrixElements<CellValue>;
extern template class MatrixElements<double>;

// Whether matrices built for a call take scratch memory: inside an entry
// point (TempMemory's depth above 0); elsewhere they live on the heap.
[[nodiscard]] bool insideEntryPoint() noexcept;

} // namespace detail

// Rows by columns of cells, row after row.
class CellMatrix {
public:
    CellMatrix() = default;
    CellMatrix(std::size_t nbRows, std::size_t nbColumns) : CellMatrix(nbRows, nbColumns, false) {}
    // A 1 by 1 matrix holding one cell.
    CellMatrix(CellValue cell) : CellMatrix(1, 1) { cells_.data()[0] = std::move(cell); }

    // A matrix of empty cells for a value built within one entry-point call:
    // inside an entry point its cells take the thread's scratch memory, so
    // it must not outlive the call; elsewhere it is an ordinary matrix.
    static CellMatrix forThisCall(std::size_t nbRows, std::size_t nbColumns)
    {
        return CellMatrix(nbRows, nbColumns, detail::insideEntryPoint());
    }
    // The same, cell k (row after row) made by make(k), a CellValue, each
    // cell written once.
    template <class Make>
    static CellMatrix forThisCall(std::size_t nbRows, std::size_t nbColumns, Make make)
    {
        bool holdsText = false;
        auto makeCell = [&](std::size_t k) {
            CellValue cell = make(k);
            holdsText = holdsText || cell.isText();
            return cell;
        };
        CellMatrix matrix(nbRows, nbColumns,
                          detail::MatrixElements<CellValue>(nbRows * nbColumns, detail::insideEntryPoint(), makeCell));
        matrix.mayHoldText_ = holdsText;
        return matrix;
    }

    [[nodiscard]] std::size_t nbRows() const noexcept { return nbRows_; }
    [[nodiscard]] std::size_t nbColumns() const noexcept { return nbColumns_; }
    [[nodiscard]] CellValue& operator()(std::size_t row, std::size_t column) noexcept
    {
        mayHoldText_ = true;
        return cells_.data()[row * nbColumns_ + column];
    }
    [[nodiscard]] const CellValue& operator()(std::size_t row, std::size_t column) const noexcept
    {
        return cells_.data()[row * nbColumns_ + column];
    }
    // The cells, row after row.
    [[nodiscard]] const CellValue* cells() const noexcept { return cells_.data(); }

    CellMatrix(const CellMatrix&) = default;
    CellMatrix(CellMatrix&& other) noexcept
        : nbRows_(std::exchange(other.nbRows_, 0)), nbColumns_(std::exchange(other.nbColumns_, 0)),
          mayHoldText_(other.mayHoldText_), cells_(std::move(other.cells_))
    {
    }
    CellMatrix& operator=(const CellMatrix&) = default;
    CellMatrix& operator=(CellMatrix&& other) noexcept
    {
        if (this != &other) {
            forgetCellsWithoutText();
            nbRows_ = std::exchange(other.nbRows_, 0);
            nbColumns_ = std::exchange(other.nbColumns_, 0);
            mayHoldText_ = other.mayHoldText_;
            cells_ = std::move(other.cells_);
        }
        return *this;
    }
    ~CellMatrix() { forgetCellsWithoutText(); }

    friend bool operator==(const CellMatrix& a, const CellMatrix& b) noexcept;

private:
    CellMatrix(std::size_t nbRows, std::size_t nbColumns, bool inScratch)
        : nbRows_(nbRows), nbColumns_(nbColumns), cells_(nbRows * nbColumns, inScratch)
    {
    }
    CellMatrix(std::size_t nbRows, std::size_t nbColumns, detail::MatrixElements<CellValue> cells)
        : nbRows_(nbRows), nbColumns_(nbColumns), cells_(std::move(cells))
    {
    }
    // Cells known to hold no text own nothing: their release needs no visit.
    void forgetCellsWithoutText() noexcept
    {
        if (!mayHoldText_)
            cells_.releaseTrivially();
    }

    std::size_t nbRows_ = 0;
    std::size_t nbColumns_ = 0;
    // False only while every cell is known to hold no text: set by the
    // cells' maker, and by any access that may change a cell.
    bool mayHoldText_ = true;
    detail::MatrixElements<CellValue> cells_;
};

// Rows by columns of doubles, row after row; possibly 0 by 0.
class NCMatrix {
public:
    NCMatrix() = default;
    NCMatrix(std::size_t nbRows, std::size_t nbColumns) : NCMatrix(nbRows, nbColumns, false) {}

    // A matrix of zeros for a value built within one entry-point call, as
    // CellMatrix::forThisCall.
    static NCMatrix forThisCall(std::size_t nbRows, std::size_t nbColumns)
    {
        return NCMatrix(nbRows, nbColumns, detail::insideEntryPoint());
    }
    // The same, value k (row after row) made by make(k), each value written once.
    template <class Make>
    static NCMatrix forThisCall(std::size_t nbRows, std::size_t nbColumns, Make make)
    {
        NCMatrix matrix;
        matrix.values_ = detail::MatrixElements<double>(nbRows * nbColumns, detail::insideEntryPoint(), make);
        matrix.nbRows_ = nbRows;
        matrix.nbColumns_ = nbColumns;
        return matrix;
    }

    [[nodiscard]] std::size_t nbRows() const noexcept { return nbRows_; }
    [[nodiscard]] std::size_t nbColumns() const noexcept { return nbColumns_; }
    [[nodiscard]] double& operator()(std::size_t row, std::size_t column) noexcept
    {
        return values_.data()[row * nbColumns_ + column];
    }
    [[nodiscard]] double operator()(std::size_t row, std::size_t column) const noexcept
    {
        return values_.data()[row * nbColumns_ + column];
    }
    // The values, row after row.
    [[nodiscard]] const double* values() const noexcept { return values_.data(); }

private:
    NCMatrix(std::size_t nbRows, std::size_t nbColumns, bool inScratch)
        : nbRows_(nbRows), nbColumns_(nbColumns), values_(nbRows * nbColumns, inScratch)
    {
    }

    std::size_t nbRows_ = 0;
    std::size_t nbColumns_ = 0;
    detail::MatrixElements<double> values_;
};

// Nothing, or one number.
class DoubleOrNothing {
public:
    DoubleOrNothing() = default;
    DoubleOrNothing(double value) : empty_(false), value_(value) {}

    [[nodiscard]] bool isEmpty() const noexcept { return empty_; }
    [[nodiscard]] double getValueOrDefault(double defaultValue) const noexcept
    {
        return empty_ ? defaultValue : value_;
    }

private:
    bool empty_ = true;
    double value_ = 0;
};

} // namespace xlkit
