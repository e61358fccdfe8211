#pragma once
// The process's asynchronous pool: one io_context run by a fixed set of threads (one per
// core, at least two), started on first use and kept for the life of the process. Waiting
// connections (name prompts, watchers, daemon control lines) live here as coroutines and
// hold no thread of their own.
#include <boost/asio/io_context.hpp>
#include <cstddef>

namespace tirn {

boost::asio::io_context& AsyncIO();

// The threads running AsyncIO (starts them when they are not yet running).
std::size_t AsyncThreads();

}  // namespace tirn
