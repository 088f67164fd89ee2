# MAX_LEN: decoded texts and data: the campaign ceiling.
skyvexer_fuzz(HostCryptoDecode MAX_LEN 1048576 LIBS host_crypto)
