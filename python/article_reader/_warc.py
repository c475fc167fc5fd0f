"""One page out of a web archive: a plain tuple (uri, payload) that also carries its charset."""


class WarcPage(tuple):
    """(uri, payload) of one page out of a web archive, as read_warc gives it.

    ``uri`` is the record's WARC-Target-URI and ``payload`` the HTTP body as bytes; ``charset``
    is the charset the record's HTTP Content-Type named, or None, for
    ``extract(page.payload, charset=page.charset)``. It unpacks as the pair it is.
    """

    def __new__(cls, uri, payload, charset=None):
        page = super().__new__(cls, (uri, payload))
        page.charset = charset
        return page

    @property
    def uri(self):
        return self[0]

    @property
    def payload(self):
        return self[1]

    def __reduce__(self):
        return (WarcPage, (self[0], self[1], self.charset))

    def __repr__(self):
        return f"WarcPage(uri={self[0]!r}, {len(self[1])} bytes, charset={self.charset!r})"
