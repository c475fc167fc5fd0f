"""Reads the article out of Chinese news pages: its title, date and body.

The same extraction as the command-line reader ``article-extract`` and the window, compiled,
one call per page:

    >>> import article_reader
    >>> with open("page.html", "rb") as f:
    ...     article = article_reader.extract(f.read())
    >>> article.title, article.time, article.date
    ('...', '2005年3月21日', '2005-03-21')
    >>> print(article.body)

    >>> page = article_reader.fetch("http://example.com/news/1.html", timeout=30)
    >>> article_reader.extract(page).to_dict()
    {'title': ..., 'time': ..., 'date': ..., 'body': ...}

    >>> r = article_reader.fetch_response("http://example.com/news/2.html")
    >>> if r.status == 200:
    ...     article = article_reader.extract(r.body, charset=r.charset)

    >>> for url, r in article_reader.fetch_many(urls, per_host=2, host_delay=0.5):
    ...     if isinstance(r, article_reader.Response) and r.status == 200:
    ...         print(url, article_reader.extract(r.body, charset=r.charset).title)

    >>> for page in article_reader.read_warc("crawl.warc.gz"):
    ...     print(page.uri, article_reader.extract(page.payload, charset=page.charset).title)

Pages are bytes as fetched: UTF-8 when the page says so or its bytes plainly are; else the
charset the page declares or its HTTP header named (Big5, GB18030, Shift_JIS, ... are
converted); else code page 936 (GBK/GB2312). ``input_encoding`` forces one. Every
field comes as str (LF line ends) and as the extraction's exact code page 936 bytes
(``title_bytes``, ``time_bytes``, ``body_bytes``, CR LF kept).

``extract`` and ``fetch`` release the interpreter's lock while they run: N threads of a
``concurrent.futures.ThreadPoolExecutor`` extract about N times as fast as one, up to the
number of cores.

Errors: a failed fetch, or an answer whose status is not 2xx, raises ``FetchError``; exhausted memory raises ``MemoryError``; an
internal fault that would end the programs (status 255) raises ``FatalRuntimeError``; a broken
web archive raises ``WarcError``. The interpreter goes on after each.

Bulk runs on a Dask cluster: the module ``article_reader.dask``.
"""

from ._errors import FatalRuntimeError, FetchError, WarcError
from . import _native
from ._native import Article, FetchMany, Response, WarcRecords, extract, fetch, fetch_many, fetch_response, read_warc
from ._warc import WarcPage


def _article_from_state(title, time, body):
    """An Article made again from its three byte fields: how a pickled Article is read back."""
    return _native._article_from_state(title, time, body)


__all__ = [
    "Article",
    "FatalRuntimeError",
    "FetchError",
    "FetchMany",
    "Response",
    "WarcError",
    "WarcPage",
    "WarcRecords",
    "extract",
    "fetch",
    "fetch_many",
    "fetch_response",
    "read_warc",
]
