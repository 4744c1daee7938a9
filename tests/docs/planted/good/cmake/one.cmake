# planted: a cmake file the layout table names
