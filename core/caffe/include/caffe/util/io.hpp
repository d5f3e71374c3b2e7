// The binary net record reader.
//
// Every network is stored as net records: a network's name, inputs and state,
// then its layers, each with its common fields, its stored blobs and the
// settings of its type. All multi-byte values are little-endian; an int is
// signed 32-bit, a real an IEEE 754 32-bit float, a flag an int (non-zero is
// true), a string an int length n followed by n bytes whose value ends at the
// first zero byte among them, a list an int count followed by its items.
//
// Stored float data comes either as plain reals or, when the caller asks for
// quantised data, as one real scale s followed by signed 16-bit integers q,
// each read as q / s; double data is always in the quantised form.
//
// Both reader forms check the data as they go and never read past its end:
// a short read, a negative count, or a count or string length larger than
// the bytes left makes them return false and leave the caller's record as an
// empty (default) record, so a half-read network can never be built. A
// failure writes one ERROR line that names the fault and its byte offset.
#ifndef CAFFE_UTIL_IO_HPP_
#define CAFFE_UTIL_IO_HPP_

#include <cstddef>
#include <istream>
#include <string>

#include "caffe/parameter.hpp"

namespace caffe {

// Reads one net record from the current position of `stream` into `record`
// and leaves the stream just behind it, so that two calls read two
// consecutive records (a model file holds the structure, then the weights).
// `quantized` selects the 16-bit form of the stored float data. Lists are
// grown as their bytes arrive, so a large count in a short stream costs no
// more memory than the bytes that are really there.
bool LoadNetParameterFromFile(std::istream& stream, NetParameter& record, bool quantized);
// The same, for a stream handed over as an untyped pointer: the address of a
// std::istream object or of a standard stream derived from it (a file or
// string stream); null fails.
bool LoadNetParameterFromFile(void* stream, NetParameter& record, bool quantized);

// Reads one net record from the `length` bytes at `data`. On success
// `*consumed` (when given) receives the record's size in bytes, so that a
// caller can read a second record behind the first; on failure it is 0.
bool LoadNetParameterFromMemory(const void* data, size_t length, NetParameter& record,
                                bool quantized, size_t* consumed = nullptr);

// Read one string (int length n, then n bytes, cut at the first zero byte).
// The stream form reads from a std::istream given as an untyped pointer. The
// memory form advances `cursor` by 4 + n and lowers `remaining` by as much;
// on failure both are left as they were and `value` is cleared.
bool readString(void* stream, std::string& value);
bool readStringM(const void*& cursor, size_t& remaining, std::string& value);

}  // namespace caffe

#endif  // CAFFE_UTIL_IO_HPP_
