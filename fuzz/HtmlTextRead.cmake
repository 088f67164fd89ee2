skyvexer_fuzz(HtmlTextRead LIBS host_ui)
