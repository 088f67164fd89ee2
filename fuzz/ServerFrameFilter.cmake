# MAX_LEN: a run of packets: the campaign ceiling.
skyvexer_fuzz(ServerFrameFilter MAX_LEN 1048576 LIBS vuz_networkenet)
