"""The exceptions of article_reader, plain Python classes so that they pickle between processes."""


class FetchError(Exception):
    """A page could not be fetched, or the server answered with an error.

    The address was refused (not http:// or https://), the server could not be reached or
    answered with something that is not HTTP, the transfer broke off, stalled or ran past the
    timeout, or the body passed the size cap: ``status`` and ``body`` are None. Or the final
    answer's status was not 2xx: ``status`` is its code (404) and ``body`` the error page's
    bytes. ``url`` is the address as given, ``reason`` the explanation in plain words
    ("HTTP 404 Not Found").
    """

    def __init__(self, url, reason, status=None, body=None):
        super().__init__(url, reason, status, body)
        self.url = url
        self.reason = reason
        self.status = status
        self.body = body

    def __str__(self):
        return f"{self.url}: {self.reason}"


class FatalRuntimeError(RuntimeError):
    """An internal fault of the reader that would end the window and the command-line reader.

    Those programs show the report and exit with status 255; inside Python the interpreter goes
    on. ``code`` is the report's code (0 when it has none) and ``report`` its whole text.
    Exhausted memory is raised as MemoryError instead.
    """

    def __init__(self, code, report):
        super().__init__(code, report)
        self.code = code
        self.report = report

    def __str__(self):
        return self.report


class WarcError(Exception):
    """A web archive could not be read to its end: it is missing, truncated or corrupt.

    ``path`` is the archive, ``reason`` what went wrong and where ("record at offset 5120: the
    archive ends inside the record"). The records before that point have been given already.
    """

    def __init__(self, path, reason):
        super().__init__(path, reason)
        self.path = path
        self.reason = reason

    def __str__(self):
        return f"{self.path}: {self.reason}"
