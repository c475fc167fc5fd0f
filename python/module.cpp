// The compiled half of the Python package `article_reader`: the extraction and the page fetch as Python
// functions, with the interpreter's lock released while they run.
//
// The reader's own texts are code page 936 bytes; Python sees them twice, as str (converted, line ends
// LF) and as the exact bytes. Faults that would end the programs raise here: the module makes the fatal
// report throw at load, and exhausted memory becomes MemoryError.
#include <pybind11/operators.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract/article.h"
#include "fetch/bulk_fetch.h"
#include "fetch/fetch_page.h"
#include "fetch/http_answer.h"
#include "services/charset.h"
#include "sources/article_json.h"
#include "sources/input_names.h"
#include "sources/page_sources.h"
#include "sources/warc_reader.h"
#include "text/fatal_error.h"

namespace py = pybind11;

namespace reader {
namespace {

// One extracted article, held both ways. Built without the interpreter's lock; Python objects are made
// only when a field is read.
struct Article {
  ArticleResult result;             // code page 936, exactly as extracted
  std::string title, time, body;    // UTF-8, LF line ends
  std::optional<std::string> date;  // YYYY-MM-DD, as in the reader's JSON

  static Article of(ArticleResult result) {
    Article article;
    article.result = std::move(result);
    article.title = articleFieldText(article.result.title);
    article.time = articleFieldText(article.result.time);
    article.body = articleFieldText(article.result.body);
    article.date = articleDate(article.result.time);
    return article;
  }

  bool operator==(const Article& other) const { return result == other.result; }
};

// The bytes of any object that offers them whole (bytes, bytearray, memoryview), copied so the lock can
// be released while they are read. A str is refused: a page is bytes in whatever charset it came in.
std::string pageBytesOf(const py::handle& page) {
  if (PyUnicode_Check(page.ptr())) {
    throw py::type_error("page must be bytes as fetched or read from a file, not str");
  }
  Py_buffer view;
  if (PyObject_GetBuffer(page.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  // The extraction counts positions in int; the command-line reader's highest --max-page-size keeps the
  // same distance from 2^31.
  if (static_cast<std::size_t>(view.len) > LargestMaxPageBytes) {
    PyBuffer_Release(&view);
    throw py::value_error("page is larger than " + std::to_string(LargestMaxPageBytes) +
                          " bytes, the most the reader takes");
  }
  std::string bytes;
  try {
    bytes.assign(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
  } catch (...) {
    PyBuffer_Release(&view);
    throw;
  }
  PyBuffer_Release(&view);
  return bytes;
}

PageReading readingOf(const std::string& name) {
  std::optional<PageReading> reading;
  if (name.find('\0') == std::string::npos) reading = pageReadingNamed(name);
  if (!reading)
    throw py::value_error(
        "input_encoding must be 'auto', 'gbk', 'utf-8' or a charset the reader knows, not '" + name + "'");
  return *reading;
}

Article extract(const py::handle& page, const std::string& inputEncoding,
                std::optional<std::string> charset) {
  const PageReading reading = readingOf(inputEncoding);
  if (charset && charset->find('\0') != std::string::npos)
    throw py::value_error("charset contains a NUL character");
  const std::string hint = reading.encoding == InputEncoding::Named ? reading.charset : charset.value_or("");
  std::string bytes = pageBytesOf(page);
  py::gil_scoped_release unlocked;
  return Article::of(extractArticle(ByteSeq(std::move(bytes)), reading.encoding, hint));
}

// An address from Python: str in code page 936 as the window would send what was typed, or bytes as
// they stand. A NUL cannot be part of an address.
GbkText addressOf(const py::handle& url) {
  std::string bytes;
  if (PyUnicode_Check(url.ptr())) {
    bytes = url.cast<std::string>();
  } else if (PyBytes_Check(url.ptr())) {
    bytes = std::string(url.cast<py::bytes>());
  } else {
    throw py::type_error("url must be str or bytes");
  }
  if (bytes.find('\0') != std::string::npos) throw py::value_error("url contains a NUL character");
  return PyUnicode_Check(url.ptr()) ? utf8ToGbk(bytes) : GbkText(std::move(bytes));
}

[[noreturn]] void raiseFetchError(const py::handle& url, const std::string& reason, const py::object& status,
                                  const py::object& body) {
  py::object error = py::module_::import("article_reader._errors").attr("FetchError");
  PyErr_SetObject(error.ptr(), py::make_tuple(url, reason, status, body).ptr());
  throw py::error_already_set();
}

// One HTTP answer as fetch_response gives it.
struct Response {
  long status = 0;
  std::string reason, url, contentType, charset;
  std::string body;
};

// The limits of a fetch from Python: timeout and user_agent checked and taken.
FetchLimits limitsFor(std::optional<double> timeout, const std::optional<std::string>& userAgent) {
  FetchLimits limits;
  if (timeout) {
    if (!std::isfinite(*timeout) || *timeout <= 0)
      throw py::value_error("timeout must be a positive number of seconds");
    // The bound is kept in whole seconds: a fraction gives the fetch the whole second it began.
    const double seconds = std::ceil(*timeout);
    limits.totalSeconds = seconds > 1e9 ? 0 : static_cast<long>(seconds);
  }
  if (userAgent) {
    // A line break would let the caller's text start a header of its own.
    if (userAgent->find_first_of("\r\n", 0) != std::string::npos ||
        userAgent->find('\0') != std::string::npos)
      throw py::value_error("user_agent must be one line of text");
    limits.userAgent = *userAgent;
  }
  return limits;
}

FetchOutcome fetchFor(const py::handle& url, std::optional<double> timeout,
                      std::optional<std::string> userAgent) {
  const GbkText address = addressOf(url);
  const FetchLimits limits = limitsFor(timeout, userAgent);
  FetchOutcome outcome;
  {
    py::gil_scoped_release unlocked;
    outcome = fetchPageDetailed(address, limits);
  }
  if (!outcome.failure.empty()) raiseFetchError(url, outcome.failure, py::none(), py::none());
  return outcome;
}

py::bytes fetch(const py::handle& url, std::optional<double> timeout, std::optional<std::string> userAgent) {
  FetchOutcome outcome = fetchFor(url, timeout, userAgent);
  if (!isSuccessStatus(outcome.status)) {
    raiseFetchError(url, statusText(outcome.status, outcome.reason), py::int_(outcome.status),
                    py::bytes(outcome.body.bytes()));
  }
  return py::bytes(outcome.body.bytes());
}

Response responseOf(FetchOutcome outcome) {
  return Response{outcome.status,
                  std::move(outcome.reason),
                  std::move(outcome.finalAddress),
                  std::move(outcome.mediaType),
                  std::move(outcome.charset),
                  std::move(outcome.body).release()};
}

Response fetchResponse(const py::handle& url, std::optional<double> timeout,
                       std::optional<std::string> userAgent) {
  return responseOf(fetchFor(url, timeout, userAgent));
}

// fetch_many: the addresses of an iterable fetched by the bulk fetcher, a bounded number handed over at a
// time (the iterable may be endless), the outcomes given in the order the fetches end.
class FetchMany {
 public:
  FetchMany(py::iterator urls, BulkFetchOptions options)
      : urls_(std::move(urls)),
        fetcher_(options),
        ahead_(static_cast<std::size_t>(std::max(2 * options.connections, 8))) {}

  py::tuple next() {
    while (!exhausted_ && asked_.size() < ahead_) {
      if (urls_ == py::iterator::sentinel()) {
        exhausted_ = true;
        break;
      }
      py::object url = py::reinterpret_borrow<py::object>(*urls_);
      const GbkText address = addressOf(url);
      asked_.emplace(fetcher_.add(address), url);
      ++urls_;
    }
    std::optional<std::pair<BulkFetcher::Ticket, FetchOutcome>> done;
    {
      py::gil_scoped_release unlocked;
      done = fetcher_.next();
    }
    if (!done) throw py::stop_iteration();
    const auto found = asked_.find(done->first);
    py::object url = found->second;
    asked_.erase(found);
    FetchOutcome& outcome = done->second;
    // As fetch_response: an answer that came whole is a Response whatever its status; no whole answer is
    // a FetchError, given rather than raised so that the other addresses go on.
    if (!outcome.failure.empty()) {
      std::string reason = outcome.failure;
      if (outcome.tries > 1) reason += " (" + std::to_string(outcome.tries) + " tries)";
      py::object error = py::module_::import("article_reader._errors").attr("FetchError");
      return py::make_tuple(url, error(url, reason, py::none(), py::none()));
    }
    return py::make_tuple(url, py::cast(responseOf(std::move(outcome))));
  }

 private:
  py::iterator urls_;
  BulkFetcher fetcher_;
  std::size_t ahead_;
  bool exhausted_ = false;
  std::map<BulkFetcher::Ticket, py::object> asked_;
};

// A short readable form: the fields, the body cut to its first few characters with its length beside.
std::string articleRepr(const Article& article) {
  constexpr std::size_t kShownBodyCharacters = 40;
  std::size_t characters = 0;
  std::size_t cut = article.body.size();
  for (std::size_t i = 0; i < article.body.size(); ++i) {
    if ((static_cast<unsigned char>(article.body[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (characters++ == kShownBodyCharacters) cut = i;
  }
  std::string shown = article.body.substr(0, cut);
  if (cut < article.body.size()) shown += "\xE2\x80\xA6";  // …
  auto quoted = [](const std::string& text) { return std::string(py::repr(py::str(text))); };
  return "Article(title=" + quoted(article.title) + ", time=" + quoted(article.time) +
         ", body=" + quoted(shown) + " (" + std::to_string(characters) + " characters))";
}

// A name from the reader (a path, an address, a record's target URI) as Python text: bytes that are not
// UTF-8 kept as the file system's surrogate escapes, so the name goes back to the reader unchanged.
py::str nameText(const std::string& name) {
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

std::string nameBytes(const py::handle& name) {
  if (PyBytes_Check(name.ptr())) return std::string(name.cast<py::bytes>());
  PyObject* path = PyOS_FSPath(name.ptr());
  if (path == nullptr) throw py::error_already_set();
  py::object owned = py::reinterpret_steal<py::object>(path);
  if (PyBytes_Check(path)) return std::string(owned.cast<py::bytes>());
  PyObject* encoded = PyUnicode_EncodeFSDefault(path);
  if (encoded == nullptr) throw py::error_already_set();
  return std::string(py::reinterpret_steal<py::bytes>(encoded));
}

// The pages of one web archive, a record at a time. Python threads may share the iterator: the reader
// is advanced by one at a time, outside the interpreter's lock.
class WarcRecords {
 public:
  // The reader is made (its archive opened) by the caller, without the interpreter's lock.
  explicit WarcRecords(std::unique_ptr<WarcReader> reader) : reader_(std::move(reader)) {}

  py::tuple next() {
    for (;;) {
      std::optional<WarcPage> page;
      {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> turn(reading_);
        page = reader_->next();
      }
      if (!page) {
        if (!reader_->error().empty()) {
          py::object error = py::module_::import("article_reader._errors").attr("WarcError");
          PyErr_SetObject(error.ptr(), py::make_tuple(nameText(reader_->path()), reader_->failure()).ptr());
          throw py::error_already_set();
        }
        throw py::stop_iteration();
      }
      if (page->tooLarge) {
        tooLarge_.append(nameText(page->targetUri));
        continue;
      }
      if (!page->failure.empty()) {
        failed_.append(py::make_tuple(nameText(page->targetUri), page->failure));
        continue;
      }
      py::object warcPage = py::module_::import("article_reader._warc").attr("WarcPage");
      return warcPage(nameText(page->targetUri), py::bytes(page->payload.bytes()),
                      page->charset.empty() ? py::object(py::none()) : py::object(py::str(page->charset)));
    }
  }

  std::size_t skipped() const { return reader_->skippedRecords(); }
  py::dict skippedWhy() const {
    py::dict why;
    why["not_response"] = reader_->skipped().notResponse;
    why["not_html"] = reader_->skipped().notHtml;
    why["not_2xx"] = reader_->skipped().notSuccess;
    return why;
  }
  py::list tooLarge() const { return tooLarge_; }
  py::list failed() const { return failed_; }

 private:
  std::mutex reading_;
  std::unique_ptr<WarcReader> reader_;
  py::list tooLarge_;
  py::list failed_;
};

// Pages of the inputs as the command-line reader takes them, each read and extracted without the lock;
// one thread at a time advances the sequence.
class InputResults {
 public:
  // The sequence is made (its folders walked) by the caller, without the interpreter's lock. Addresses
  // among the inputs are fetched as the command-line reader fetches them: handed to one bulk fetcher as
  // the inputs are read, within its per-host and overall limits.
  explicit InputResults(std::unique_ptr<InputSequence> sequence,
                        BulkFetchOptions fetching = defaultFetching())
      : sequence_(std::move(sequence)),
        inputs_([this] { return sequence_->next(); }, fetching,
                static_cast<std::size_t>(std::max(fetching.connections, 4)) * 2) {}

  static BulkFetchOptions defaultFetching() {
    BulkFetchOptions fetching;
    fetching.limits = fetchLimitsFor(ReadOptions{});
    return fetching;
  }

  py::tuple next() {
    std::optional<PageRead> read;
    std::optional<Article> article;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> turn(reading_);
      std::optional<QueuedInput> input = inputs_.next();
      if (input) {
        read = readPage(std::move(*input), ReadOptions{});
        if (read->failure.empty() || !read->bytes.empty())
          article = Article::of(extractArticle(std::move(read->bytes), InputEncoding::Auto, read->charset));
      }
    }
    if (!read) throw py::stop_iteration();
    return py::make_tuple(nameText(read->source), article ? py::cast(std::move(*article)) : py::none(),
                          read->failure);
  }

  // The next pages as the reader's JSON Lines, read, extracted and formatted without the lock, so that a
  // cluster's worker does no per-page work in Python: (lines, failures, pages, page bytes). The chunk
  // ends once its lines reach maxBytes (it may pass it by one article) or it holds maxPages pages; an
  // empty chunk means the inputs are done. A page whose extraction ends in a fault is that page's
  // failure, so one page cannot take the chunk's other results with it.
  py::tuple nextChunk(std::size_t maxBytes, std::size_t maxPages) {
    std::string lines;
    std::vector<std::pair<std::string, std::string>> failures;
    std::size_t pages = 0;
    std::size_t pageBytes = 0;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> turn(reading_);
      while (pages < maxPages && lines.size() < maxBytes) {
        std::optional<QueuedInput> input = inputs_.next();
        if (!input) break;
        PageRead read = readPage(std::move(*input), ReadOptions{});
        ++pages;
        pageBytes += read.bytes.bytes().size();
        if (read.failure.empty() || !read.bytes.empty()) {
          try {
            lines += articleJsonLine(
                read.source, extractArticle(std::move(read.bytes), InputEncoding::Auto, read.charset));
          } catch (const FatalRuntimeError& fault) {
            const std::string report = articleFieldText(GbkText(fault.report()));
            if (read.failure.empty()) read.failure = report.empty() ? std::string("internal fault") : report;
          }
        }
        if (!read.failure.empty()) failures.emplace_back(std::move(read.source), std::move(read.failure));
      }
    }
    py::list failed;
    for (const auto& [source, failure] : failures) failed.append(py::make_tuple(nameText(source), failure));
    return py::make_tuple(py::bytes(lines), failed, pages, pageBytes);
  }

  // Archive records read so far that were not pages, by why.
  py::tuple skipped() const {
    const SkippedRecords skipped = sequence_->skippedRecords();
    return py::make_tuple(skipped.notResponse, skipped.notHtml, skipped.notSuccess);
  }

 private:
  std::mutex reading_;
  std::unique_ptr<InputSequence> sequence_;
  PrefetchingInputs inputs_;
};

extern "C" PyObject* refuseNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "%s objects cannot be made directly; the module's functions make them",
               type->tp_name);
  return nullptr;
}

// Objects of the module's classes come only from its functions. An object made by Class.__new__ alone
// would hold no C++ value, and reading it would read memory that was never written; so __new__ refuses,
// for the classes and any subclass of them (the module makes its objects without calling __new__). The
// type's own slot refuses too, so that a base's __new__ (pybind11_object.__new__(Article)) is turned away
// by Python's own check that __new__ is the type's.
void madeOnlyByTheModule(const py::object& type) {
  const std::string name = py::str(type.attr("__name__"));
  py::cpp_function refuse(
      [name](const py::args&) -> py::object {
        throw py::type_error(name + " objects cannot be made directly; the module's functions make them");
      },
      py::name("__new__"));
  py::setattr(type, "__new__", py::staticmethod(refuse));
  reinterpret_cast<PyTypeObject*>(type.ptr())->tp_new = refuseNew;
}

// An Article is a value, never changed once made: pickling makes a new one (__reduce__), so setting the
// state of an existing one is refused. (Named apart from __setstate__ when made: pybind11 takes a function
// of that name for a constructor and passes a second call over in silence.)
void stateIsNeverSet(const py::object& type) {
  py::cpp_function refuse(
      [](const py::handle&, const py::handle&) {
        throw py::type_error("an Article cannot be changed; unpickling makes a new one");
      },
      py::name("_state_is_never_set"), py::is_method(type));
  py::setattr(type, "__setstate__", refuse);
}

Article articleFromState(const py::bytes& title, const py::bytes& time, const py::bytes& body) {
  ArticleResult result;
  result.title = GbkText(std::string(title));
  result.time = GbkText(std::string(time));
  result.body = GbkText(std::string(body));
  return Article::of(std::move(result));
}

}  // namespace
}  // namespace reader

PYBIND11_MODULE(_native, m) {
  using reader::Article;
  m.doc() = "The compiled part of article_reader; use the package article_reader.";
  // The package's functions (article_reader/__init__.py) carry the signatures and the docstrings; a
  // method's docstring here begins with its signature in the form Python reads ("name(self, /)\n--\n\n").
  py::options options;
  options.disable_function_signatures();
  m.attr("_default_max_page_bytes") = reader::DefaultMaxPageBytes;

  // From here on a fault that would end a program raises in the calling thread instead.
  reader::setFatalReportRaises(true);
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const reader::FatalRuntimeError& fault) {
      const std::string report = reader::articleFieldText(reader::GbkText(fault.report()));
      if (fault.exhaustedMemory()) {
        PyErr_SetString(PyExc_MemoryError, report.c_str());
        return;
      }
      py::object error = py::module_::import("article_reader._errors").attr("FatalRuntimeError");
      PyErr_SetObject(error.ptr(), py::make_tuple(fault.code(), report).ptr());
    }
  });

  py::class_<Article>(m, "Article", R"(One article read out of a page.

Attributes (read-only):
  title        the page's title element without tags, cut before its first separator
  time         the date exactly as it stands in the page ('2005年3月21日' stays so), or ''
  date         time as 'YYYY-MM-DD' when it names a real calendar day, else None
  body         the article body: its lines joined by LF, beginning with a four-space indent
  title_bytes, time_bytes, body_bytes
               the same three fields as the extraction's exact bytes, code page 936 (GBK) with
               CR LF line breaks
Two articles are equal when their bytes are.)")
      .def_property_readonly("title", [](const Article& a) { return a.title; })
      .def_property_readonly("time", [](const Article& a) { return a.time; })
      .def_property_readonly("date", [](const Article& a) { return a.date; })
      .def_property_readonly("body", [](const Article& a) { return a.body; })
      .def_property_readonly("title_bytes",
                             [](const Article& a) { return py::bytes(a.result.title.bytes()); })
      .def_property_readonly("time_bytes", [](const Article& a) { return py::bytes(a.result.time.bytes()); })
      .def_property_readonly("body_bytes", [](const Article& a) { return py::bytes(a.result.body.bytes()); })
      .def(
          "to_dict",
          [](const Article& a) {
            py::dict fields;
            fields["title"] = a.title;
            fields["time"] = a.time;
            fields["date"] = a.date ? py::object(py::str(*a.date)) : py::object(py::none());
            fields["body"] = a.body;
            return fields;
          },
          "to_dict(self, /)\n--\n\nThe fields as in the reader's JSON: title, time, date (str or None), "
          "body.")
      .def("__repr__", &reader::articleRepr)
      .def(py::self == py::self)  // NOLINT(misc-redundant-expression)
      // Pickled as a call that makes a new Article from the three byte fields: an Article is a value,
      // never changed once made, so there is no state to set on an existing one.
      .def("__reduce__", [](const Article& a) {
        return py::make_tuple(
            py::module_::import("article_reader").attr("_article_from_state"),
            py::make_tuple(py::bytes(a.result.title.bytes()), py::bytes(a.result.time.bytes()),
                           py::bytes(a.result.body.bytes())));
      });
  reader::madeOnlyByTheModule(m.attr("Article"));
  reader::stateIsNeverSet(m.attr("Article"));
  m.def("_article_from_state", &reader::articleFromState, py::arg("title"), py::arg("time"), py::arg("body"));

  m.def("extract", &reader::extract, py::arg("page"), py::kw_only(), py::arg("input_encoding") = "auto",
        py::arg("charset") = py::none(),
        "The compiled part of article_reader.extract, whose docstring tells what it does.");

  m.def("fetch", &reader::fetch, py::arg("url"), py::kw_only(), py::arg("timeout") = py::none(),
        py::arg("user_agent") = py::none(),
        "The compiled part of article_reader.fetch, whose docstring tells what it does.");

  py::class_<reader::Response>(m, "Response", R"(One HTTP answer, as fetch_response gives it.

Attributes (read-only):
  status        the final answer's status code (after redirects), e.g. 200 or 404
  reason        its reason phrase as the server sent it ('Not Found'), possibly ''
  url           the address the final answer came from
  content_type  its media type without parameters, lower case ('text/html'), or '' when none
  charset       the charset its Content-Type named ('big5'), or None
  body          the body, bytes (decoded when the server compressed it unasked))")
      .def_property_readonly("status", [](const reader::Response& r) { return r.status; })
      .def_property_readonly("reason", [](const reader::Response& r) { return r.reason; })
      .def_property_readonly("url", [](const reader::Response& r) { return r.url; })
      .def_property_readonly("content_type", [](const reader::Response& r) { return r.contentType; })
      .def_property_readonly("charset",
                             [](const reader::Response& r) {
                               return r.charset.empty() ? py::object(py::none())
                                                        : py::object(py::str(r.charset));
                             })
      .def_property_readonly("body", [](const reader::Response& r) { return py::bytes(r.body); })
      .def("__repr__", [](const reader::Response& r) {
        return "Response(status=" + std::to_string(r.status) +
               ", url=" + std::string(py::repr(py::str(r.url))) +
               ", content_type=" + std::string(py::repr(py::str(r.contentType))) + ", " +
               std::to_string(r.body.size()) + " bytes)";
      });
  reader::madeOnlyByTheModule(m.attr("Response"));

  m.def("fetch_response", &reader::fetchResponse, py::arg("url"), py::kw_only(),
        py::arg("timeout") = py::none(), py::arg("user_agent") = py::none(),
        "The compiled part of article_reader.fetch_response, whose docstring tells what it does.");

  py::class_<reader::FetchMany>(m, "FetchMany", R"(The outcomes of fetch_many, as they come in.

Iterating gives (url, outcome) for each address in the order its fetch ends: outcome is a
Response (whatever its status) or a FetchError (not raised) when no whole answer came.)")
      .def(
          "__iter__", [](py::object self) { return self; }, "__iter__(self, /)\n--\n\nThe iterator itself.")
      .def("__next__", &reader::FetchMany::next,
           "__next__(self, /)\n--\n\nThe next (url, Response or FetchError), waiting for a fetch to end.");
  reader::madeOnlyByTheModule(m.attr("FetchMany"));

  m.def(
      "fetch_many",
      [](const py::iterable& urls, int perHost, double hostDelay, int retries, std::optional<double> timeout,
         std::optional<std::string> userAgent, int connections) {
        reader::BulkFetchOptions options;
        options.limits = reader::limitsFor(timeout, userAgent);
        if (perHost < 1 || connections < 1)
          throw py::value_error("per_host and connections must be at least 1");
        if (retries < 0 || retries > 10) throw py::value_error("retries must be from 0 to 10");
        if (!std::isfinite(hostDelay) || hostDelay < 0 || hostDelay > 3600)
          throw py::value_error("host_delay must be from 0 to 3600 seconds");
        options.perHost = perHost;
        options.hostDelaySeconds = hostDelay;
        options.retries = retries;
        options.connections = connections;
        return std::make_unique<reader::FetchMany>(py::iter(urls), options);
      },
      py::arg("urls"), py::kw_only(), py::arg("per_host") = 2, py::arg("host_delay") = 0.0,
      py::arg("retries") = 2, py::arg("timeout") = py::none(), py::arg("user_agent") = py::none(),
      py::arg("connections") = 32,
      "The compiled part of article_reader.fetch_many, whose docstring tells what it does.");

  py::class_<reader::WarcRecords>(m, "WarcRecords", R"(The pages of one web archive, as read_warc gives them.

Iterating gives a WarcPage, the tuple (uri, payload), for each HTML response record with a 2xx
status; its charset attribute is what the record's HTTP Content-Type named, or None. After the
iteration:
  skipped      the number of records that were not pages
  skipped_why  the same by why: {'not_response': n, 'not_html': n, 'not_2xx': n}
  too_large    the target URIs of pages over the size limit, which were left out
  failed       (uri, reason) of pages whose body could not be read (an unknown content coding,
               corrupt compressed data), which were left out)")
      .def(
          "__iter__", [](py::object self) { return self; }, "__iter__(self, /)\n--\n\nThe iterator itself.")
      .def("__next__", &reader::WarcRecords::next, "__next__(self, /)\n--\n\nThe next page, a WarcPage.")
      .def_property_readonly("skipped", &reader::WarcRecords::skipped)
      .def_property_readonly("skipped_why", &reader::WarcRecords::skippedWhy)
      .def_property_readonly("too_large", &reader::WarcRecords::tooLarge)
      .def_property_readonly("failed", &reader::WarcRecords::failed);
  reader::madeOnlyByTheModule(m.attr("WarcRecords"));

  m.def(
      "read_warc",
      [](const py::handle& path, std::size_t maxPageBytes) {
        if (maxPageBytes > reader::LargestMaxPageBytes)
          throw py::value_error("max_page_bytes must be at most " +
                                std::to_string(reader::LargestMaxPageBytes) +
                                ", the largest page the reader takes");
        std::string name = reader::nameBytes(path);
        std::unique_ptr<reader::WarcReader> archive;
        {
          // Opening may wait (a slow disk, a network file system): other threads go on meanwhile.
          py::gil_scoped_release unlocked;
          archive = std::make_unique<reader::WarcReader>(std::move(name), maxPageBytes);
        }
        return std::make_unique<reader::WarcRecords>(std::move(archive));
      },
      py::arg("path"), py::kw_only(), py::arg("max_page_bytes") = reader::DefaultMaxPageBytes,
      "The compiled part of article_reader.read_warc, whose docstring tells what it does.");

  // For article_reader.dask: the inputs of a batch as the command-line reader takes them.
  m.def(
      "_read_inputs",
      [](const std::vector<py::object>& inputs) {
        std::vector<std::string> names;
        for (const py::object& input : inputs) names.push_back(reader::nameBytes(input));
        std::unique_ptr<reader::InputSequence> sequence;
        {
          py::gil_scoped_release unlocked;
          sequence = std::make_unique<reader::InputSequence>(std::move(names), std::vector<std::string>());
        }
        return std::make_unique<reader::InputResults>(std::move(sequence));
      },
      py::arg("inputs"));
  py::class_<reader::InputResults>(m, "_InputResults")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &reader::InputResults::next)
      .def("_next_chunk", &reader::InputResults::nextChunk, py::arg("max_bytes"), py::arg("max_pages"))
      .def_property_readonly("_skipped", &reader::InputResults::skipped);
  reader::madeOnlyByTheModule(m.attr("_InputResults"));
  m.def(
      "_input_kind",
      [](const py::handle& name) -> const char* {
        const std::string bytes = reader::nameBytes(name);
        if (reader::isWebAddress(bytes)) return "address";
        if (reader::isWarcName(bytes)) return "archive";
        return "file";
      },
      py::arg("name"));
  m.def(
      "_pages_in_folder",
      [](const py::handle& folder) {
        std::vector<reader::FolderEntry> entries;
        const std::string name = reader::nameBytes(folder);
        {
          py::gil_scoped_release unlocked;
          entries = reader::pagesInFolder(name);
        }
        py::list pages;
        for (const reader::FolderEntry& entry : entries)
          pages.append(py::make_tuple(reader::nameText(entry.path), entry.failure));
        return pages;
      },
      py::arg("folder"));
  // For article_reader.dask: a name on standard error as the command-line reader shows it (control bytes
  // escaped, a password as ***).
  m.def(
      "_name_for_terminal",
      [](const py::handle& name) {
        return reader::nameText(reader::nameForTerminal(reader::nameBytes(name)));
      },
      py::arg("name"));
  // For the tests: the fatal report, raised as any internal fault raises it.
  m.def(
      "_fatal_report_for_tests",
      [](int code, const std::string& message) { reader::fatalRuntimeError(code, reader::GbkText(message)); },
      py::arg("code"), py::arg("message"));
  m.def(
      "_json_line",
      [](const py::handle& source, const Article& article) {
        return reader::articleJsonLine(reader::nameBytes(source), article.result);
      },
      py::arg("source"), py::arg("article"));
}
