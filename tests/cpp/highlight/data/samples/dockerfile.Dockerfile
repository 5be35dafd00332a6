# syntax=docker/dockerfile:1
FROM debian:bookworm-slim AS build
ARG VERSION=1.2.3
ENV LANG=C.UTF-8 \
    PATH=/opt/app/bin:$PATH
RUN apt-get update && apt-get install -y --no-install-recommends \
        build-essential ca-certificates \
    && rm -rf /var/lib/apt/lists/*
WORKDIR /src
COPY . .
RUN make -j4 VERSION=${VERSION}

FROM debian:bookworm-slim
COPY --from=build /src/out/app /usr/local/bin/app
EXPOSE 8080
ENTRYPOINT ["/usr/local/bin/app", "--port", "8080"]
