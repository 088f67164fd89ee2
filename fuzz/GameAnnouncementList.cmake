# MAX_LEN: a run of datagrams: the campaign ceiling.
skyvexer_fuzz(GameAnnouncementList MAX_LEN 1048576 LIBS vuz_networkenet)
