int vorelaPchHost;
